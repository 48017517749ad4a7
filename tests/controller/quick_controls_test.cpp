// The quick controls on the laid-out popover: what a plain click shows in each
// state, every control's identifier through `quickAction`, and the main menu.
#include "controller/main_menu.h"
#include "controller/quick_controls.h"
#include "controller/status_presenter.h"
#include "controller/take_fixture.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "ui_kit/buttons.h"
#include "ui_kit/pill_chip.h"

namespace tavrin::testing {
namespace {

// Adds access to the popover's views by identifier on top of the take fixture. Views are looked up
// anew on each use, so a check made after a rebuild sees the current ones instead of a pointer
// kept from before.
class QuickControlsTest : public TakeTest {
 protected:
  QuickControls& quick() { return assembly_->quickControls(); }
  // The status item has to exist before it can be clicked. The click toggles, so calling this
  // while the popover is shown would close it and fail the assertion. A failed ASSERT leaves this
  // helper but not the calling test.
  void open() {
    dictation().presenter().createStatusItem();
    dictation().statusItemClicked();
    ASSERT_TRUE(quick().shown());
  }
  platform::View* content() { return quick().popover()->contentViewController()->view(); }
  platform::View* control(const std::string& id) { return content()->viewWithIdentifier(id); }
  bool has(const std::string& id) { return control(id) != nullptr; }
  // Depth-first search that counts the root itself, for views such as the chip that the tests find
  // by type instead of by identifier.
  template <class T>
  bool contains(platform::View* root) {
    if (dynamic_cast<T*>(root) != nullptr) return true;
    for (const auto& child : root->subviews()) {
      if (contains<T>(child.get())) return true;
    }
    return false;
  }
  // The cast gives null both for a missing identifier and for a view that is not a button, so
  // either one fails here, with the identifier in the message.
  void click(const std::string& id) {
    auto* button = dynamic_cast<platform::Button*>(control(id));
    ASSERT_NE(button, nullptr) << id;
    button->performClick();
  }
};

TEST_F(QuickControlsTest, APlainClickOpensTheReadyPopoverAndASecondClosesIt) {
  build();
  // Opening asks the support prompt to look whether it is due.
  auto& schedule = dictation().services.support.scheduleSupportPrompt;
  ASSERT_TRUE(schedule);
  int scheduled = 0;
  // `wired` copies the original hook before the assignment replaces it. Calling through the
  // reference `schedule` instead would make the wrapper call itself without end.
  schedule = [&scheduled, wired = schedule] {
    ++scheduled;
    wired();
  };
  open();
  EXPECT_EQ(scheduled, 1);
  EXPECT_EQ(quick().popover()->behavior, platform::PopoverBehavior::transient);
  EXPECT_EQ(quick().popover()->contentSize.width, QuickControls::width);
  // A lower bound, since the height comes from the laid-out content while the width is a fixed
  // constant.
  EXPECT_GT(quick().popover()->contentSize.height, 200);
  for (const char* id : {"header", "language", "correct", "history", "settings", "about"}) EXPECT_TRUE(has(id)) << id;
  EXPECT_FALSE(has("stop"));
  EXPECT_FALSE(has("cancel"));
  EXPECT_FALSE(has("mode-hint")) << "no language model configured";
  EXPECT_TRUE(contains<PillChip>(content()));
  // With nothing wrong and no take running, the hint line carries the privacy sentence.
  EXPECT_EQ(dynamic_cast<platform::TextField*>(control("hint"))->stringValue(), "Your voice never leaves this Mac");
  EXPECT_FALSE(dynamic_cast<platform::Button*>(control("header"))->isEnabled()) << "Ready has no action";
  // No transcript exists yet, so there is nothing to correct; the button stays in place, disabled
  // and dimmed to 0.4, instead of being removed.
  EXPECT_FALSE(dynamic_cast<platform::Button*>(control("correct"))->isEnabled());
  EXPECT_DOUBLE_EQ(control("correct")->alphaValue(), 0.4);
  dictation().statusItemClicked();
  EXPECT_FALSE(quick().shown());
}

TEST_F(QuickControlsTest, TakeButtonsFollowTheTakeAndTheStatusRebuildsTheOpenPopover) {
  build();
  open();
  // The popover is already open here and no refresh is called, so the take buttons appear only if
  // the status change itself rebuilds the content.
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  EXPECT_EQ(dynamic_cast<VantleButton*>(control("stop"))->label(), "Stop and type");
  EXPECT_EQ(dynamic_cast<VantleButton*>(control("cancel"))->label(), "Cancel recording");
  EXPECT_FALSE(contains<PillChip>(content()));
  // Setting this flag redraws nothing, hence the explicit `refresh()` before the new label is
  // read.
  dictation().checks.calibrationActive = true;
  quick().refresh();
  EXPECT_EQ(dynamic_cast<VantleButton*>(control("stop"))->label(), "Stop calibration");
  // Cleared before the click so that "stop" ends an ordinary take, which leaves a request in
  // flight.
  dictation().checks.calibrationActive = false;
  run(0.5);
  click("stop");
  EXPECT_FALSE(quick().shown());
  EXPECT_FALSE(dictation().recording());
  ASSERT_TRUE(dictation().child());
  // The click closed the popover, so it is opened again to see the second phase: recording is
  // over, "stop" is gone and the cancel button now refers to the request, with a shorter label.
  open();
  EXPECT_FALSE(has("stop"));
  EXPECT_EQ(dynamic_cast<VantleButton*>(control("cancel"))->label(), "Cancel");
  click("cancel");
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(dictation().statusLine.headline, "Cancelled");
}

TEST_F(QuickControlsTest, EveryIdentifierReachesItsActionOrTheHook) {
  build();
  std::vector<std::string> called;
  auto& windows = dictation().services.windows;
  windows.showSettings = [&called] { called.push_back("settings"); };
  windows.showCorrectLast = [&called] { called.push_back("correct"); };
  windows.showAbout = [&called] { called.push_back("about"); };
  dictation().services.models.showLanguageMenu = [&called](platform::View*) { called.push_back("language"); };
  // The mode controls depend on this endpoint; without one, "mode-hint" is absent from the
  // popover.
  dictation().services.models.gemmaEndpoint = [] { return std::optional<std::string>("http://127.0.0.1:1"); };
  std::string style = "default";
  // Getter and setter share `style` by reference, so a click on a mode is visible to the next
  // layout.
  dictation().services.models.dictationStyle = [&style] { return style; };
  dictation().services.models.setStyle = [&style, &called](const std::string& mode) {
    style = mode;
    called.push_back("mode " + mode);
  };
  // Gives "correct" something to work on and the header's copy action a text to copy.
  dictation().take.setLastTranscript("earlier words");
  // The last argument names the action behind the header, which makes the header clickable; in the
  // Ready state it is disabled.
  dictation().refresh("Couldn't type that", "Copy it", StatusTone::problem, std::string("copyLastTranscript"));

  struct Case {
    std::string id;
    // Empty for history and header, whose actions go through none of the recording hooks above.
    std::string effect;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"language", "language", false}, {"mode-prompt", "mode prompt", false}, {"settings", "settings", true},
      {"about", "about", true},        {"correct", "correct", true},         {"history", "", true},
      {"header", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    called.clear();
    open();
    ASSERT_TRUE(has(c.id));
    click(c.id);
    EXPECT_EQ(quick().shown(), !c.closes);
    EXPECT_EQ(called, c.effect.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.effect});
    // Language and mode leave the popover open. Without this close, the next `open()` would toggle
    // it shut and fail.
    quick().close();
  }
  open();
  // The "mode-prompt" row set the style to "prompt", and this later opening shows the hint that
  // belongs to it.
  EXPECT_EQ(dynamic_cast<platform::TextField*>(control("mode-hint"))->stringValue(),
            QuickControls::modeHints().at("prompt"));
  EXPECT_EQ(platform::Pasteboard::general().stringForType().value_or(""), "earlier words") << "the header's action";
  quick().close();

  // Set again because the header's own action ran in the loop and may have changed the status; the
  // header needs an action to be clickable.
  dictation().refresh("Couldn't type that", "Copy it", StatusTone::problem, std::string("copyLastTranscript"));
  std::vector<std::string> hooked;
  // The hook receives the bare identifier. The popover still closes for each of these five, so
  // closing does not depend on the action that was replaced.
  dictation().statusLine.quickActionHook = [&hooked](const std::string& id) { hooked.push_back(id); };
  called.clear();
  for (const char* id : {"settings", "history", "about", "correct", "header"}) {
    open();
    click(id);
    EXPECT_FALSE(quick().shown()) << id;
  }
  EXPECT_EQ(hooked, (std::vector<std::string>{"settings", "history", "about", "correct", "header"}));
  EXPECT_TRUE(called.empty()) << "the hook replaces the actions";
}

// The main menu's key equivalents reach the controller from any window, as a
// person's Control+comma and Control+Q do; a key nobody has does nothing.
TEST_F(QuickControlsTest, MainMenuKeyEquivalentsOpenSettingsAndQuit) {
  build();
  int settingsShown = 0;
  dictation().services.windows.showSettings = [&settingsShown] { ++settingsShown; };
  dictation().services.windows.installMainMenu();
  ASSERT_EQ(platform::Application::shared().mainMenu(), MainMenu::installed());
  auto& app = platform::Application::shared();
  // As the application is started: actions sent to no target reach the controller.
  app.setDefaultTarget(&dictation().presenter().target());
  EXPECT_TRUE(app.performKeyEquivalent(",", platform::KeyModifier::command));
  EXPECT_EQ(settingsShown, 1);
  EXPECT_FALSE(app.performKeyEquivalent(",", 0)) << "a plain comma is typing, not a menu";
  EXPECT_FALSE(app.performKeyEquivalent("j", platform::KeyModifier::command));
  // Still 1 after the plain comma and the unknown key, so neither reached the settings action.
  EXPECT_EQ(settingsShown, 1);
  EXPECT_FALSE(platform::AppLifecycle::shared().hasTerminated());
  EXPECT_TRUE(app.performKeyEquivalent("q", platform::KeyModifier::command));
  // Quitting may finish at once or wait for a reply, depending on what the controller still has to
  // settle; both prove that the key arrived.
  EXPECT_TRUE(platform::AppLifecycle::shared().hasTerminated() ||
              platform::AppLifecycle::shared().awaitingTerminateReply());
}

// "Check for Updates…" asks for the About page of the settings window.
TEST_F(QuickControlsTest, CheckForUpdatesOpensSettingsOnItsAboutPage) {
  build();
  std::vector<std::string> pages;
  dictation().services.windows.showSettingsPage = [&pages](const std::string& page) { pages.push_back(page); };
  dictation().services.windows.installMainMenu();
  auto application = MainMenu::installed()->itemAt(0)->submenu();
  ASSERT_TRUE(application);
  // Checked before acting by index, so a reordered menu stops the test here instead of running
  // some other item.
  ASSERT_EQ(application->itemAt(0)->title(), "Check for Updates…");
  application->performActionForItemAt(0);
  EXPECT_EQ(pages, std::vector<std::string>{"About"});
}

}  // namespace
}  // namespace tavrin::testing
