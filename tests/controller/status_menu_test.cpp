/*
 * Checks the status menu on two levels: as plain rows built from the controller's state, and as
 * the platform menu, status item and alert made from those rows. State is changed through the
 * controller, its preferences or replaced services, and the menu is then built or refreshed again,
 * because rows already fetched are copies of an earlier state. Clicks are steered by the current
 * event, which has to be set before the click is sent. Alerts are answered by a runner or by a
 * scripted response, so no test waits for a user.
 */
#include "controller/status_presenter.h"
#include "controller_fixture.h"

namespace tavrin::testing {
namespace {

// Reduces rows to their titles, in order, so that a whole submenu can be compared at once.
std::vector<std::string> titles(const std::vector<MenuRow>& rows) {
  std::vector<std::string> result;
  for (const auto& row : rows) result.push_back(row.title);
  return result;
}

TEST_F(ControllerTest, MenuRowsFollowTheTakeState) {
  Dictation& controller = make();
  // A dash stands for a separator. There is no row for a mode, since no language model is
  // configured here.
  const std::vector<std::string> idle = {"header", "-", "language", "microphone", "history", "-", "settings", "quit"};
  EXPECT_EQ(controller.buildStatusMenu().identifiers(), idle);

  controller.setRecording(true);
  auto menu = controller.buildStatusMenu();
  // Stop takes the place right under the header, where the idle menu has its first separator.
  EXPECT_EQ(menu.identifiers()[1], "stop");
  EXPECT_EQ(menu.row("stop")->title, "Stop and type");
  EXPECT_EQ(menu.row("cancel")->title, "Cancel recording");
  controller.checks.calibrationActive = true;
  EXPECT_EQ(controller.buildStatusMenu().row("stop")->title, "Stop calibration");

  controller.setRecording(false);
  // A child without a recording means the work after the take: there is nothing left to stop, so
  // only the cancel row remains, with a shorter title.
  controller.setChild(true);
  menu = controller.buildStatusMenu();
  EXPECT_EQ(menu.row("stop"), nullptr);
  EXPECT_EQ(menu.row("cancel")->title, "Cancel");

  const auto* settings = menu.row("settings");
  EXPECT_EQ(settings->keyEquivalent, ",");
  EXPECT_EQ(menu.row("quit")->title, "Quit Tavrin");
  EXPECT_EQ(menu.row("quit")->keyEquivalent, "q");
  EXPECT_EQ(menu.row("history")->title, "History…");
}

TEST_F(ControllerTest, ModeSubmenuOnlyWithTheOnDeviceModel) {
  Dictation& controller = make();
  // An endpoint is what makes the mode row appear; the stored style then decides its value and
  // which entry carries the mark.
  controller.services.models.gemmaEndpoint = [] { return std::optional<std::string>("http://127.0.0.1:11434"); };
  controller.preferences.set("dictationStyle", "prompt");
  auto menu = controller.buildStatusMenu();
  const auto* mode = menu.row("mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->value, std::optional<std::string>("Prompt"));
  ASSERT_TRUE(mode->submenu);
  EXPECT_EQ(titles(*mode->submenu), (std::vector<std::string>{"Default", "Prompt"}));
  EXPECT_TRUE((*mode->submenu)[1].marked);
  controller.setRecording(true);  // settings cannot change while recording
  EXPECT_FALSE(controller.modeMenu()[0].enabled);
}

TEST_F(ControllerTest, MicrophoneSubmenuListsInputsAndAMissingChoice) {
  Dictation& controller = make();
  controller.services.capture.availableMicrophones = [] {
    return std::vector<InputDeviceEntry>{{"usb-1", "USB Mic"}, {"builtin", "MacBook Microphone"}};
  };
  controller.refresh();
  EXPECT_EQ(controller.presenter().statusMenu().row("microphone")->value, std::optional<std::string>("System default"));
  // Before the submenu is opened it lists just the default, although two inputs are available. The
  // devices are read when the menu asks for its update.
  EXPECT_EQ(titles(controller.presenter().microphoneMenu()), std::vector<std::string>{"System default"});

  controller.presenter().menuNeedsUpdate("microphone");
  auto rows = controller.presenter().microphoneMenu();
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"System default", "USB Mic", "MacBook Microphone"}));
  EXPECT_TRUE(rows[0].marked);

  controller.preferences.set("microphoneUID", "gone-uid");
  controller.refresh();
  controller.presenter().menuNeedsUpdate("microphone");
  rows = controller.presenter().microphoneMenu();
  // The four rows are the default, the two connected inputs and the missing choice. That last one
  // stays marked, so the menu shows what is stored rather than pretending that another input is in
  // use.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back().title, "Selected microphone (not connected)");
  EXPECT_TRUE(rows.back().marked);
  EXPECT_FALSE(rows[1].marked);
}

TEST_F(ControllerTest, ChoosingAMicrophoneStoresLogsAndTellsTheUser) {
  Dictation& controller = make();
  controller.preferences.set("microphoneUID", "usb-1");
  controller.preferences.set("microphoneName", "Anna's USB Mic");
  controller.chooseMicrophone(std::string("usb-1"), "ignored title");
  // The stored name wins over the title passed in, so the remembered name is the device's own and
  // not the text of a menu row.
  EXPECT_EQ(controller.devices.microphoneNames["usb-1"], "Anna's USB Mic");
  EXPECT_EQ(controller.statusLine.status, "Microphone changed — Used from your next recording");
  // The log line says "custom" where the value belongs, in place of the chosen identifier. The two
  // spaces after "settings" are part of the line's format.
  const auto lines = linesWith("settings  change key=microphoneUID value=custom device=");
  ASSERT_EQ(lines.size(), 1u);

  controller.chooseMicrophone(std::nullopt, "x");  // no UID: nothing
  controller.setRecording(true);
  controller.chooseMicrophone(std::string(""), "System default");  // settings locked: nothing
  // Neither refused call changed the preference: the first named no device, and the second came
  // while recording. An empty identifier is a real choice, the system default, so the lock alone
  // stopped that one.
  EXPECT_EQ(controller.preferences.stringForKey("microphoneUID"), std::optional<std::string>("usb-1"));
}

TEST_F(ControllerTest, RightClickOpensTheMenuAndPlainClickTogglesQuickControls) {
  Dictation& controller = make();
  bool shown = false;
  int closes = 0;
  // The three replacements share one flag and so behave like a real panel: showing sets it,
  // closing clears it, and the controller can ask for it.
  controller.services.windows.quickControlsShown = [&] { return shown; };
  controller.services.windows.showQuickControls = [&] { shown = true; };
  controller.services.windows.closeQuickControls = [&] {
    ++closes;
    shown = false;
  };
  auto& lifecycle = platform::AppLifecycle::shared();
  // The click handler takes no argument and reads the button from the current event, so the event
  // has to be set first.
  lifecycle.setCurrentEvent({platform::ApplicationEvent::Type::leftMouseUp, 0});
  controller.statusItemClicked();
  EXPECT_TRUE(shown);
  lifecycle.setCurrentEvent({platform::ApplicationEvent::Type::rightMouseUp, 0});
  controller.statusItemClicked();
  // Opening the menu closes the panel, so the two are not on screen together.
  EXPECT_FALSE(shown);
  EXPECT_EQ(controller.presenter().menuOpenCount(), 1);
  // A left click with the option key held counts as a right click and opens the menu a second
  // time.
  lifecycle.setCurrentEvent({platform::ApplicationEvent::Type::leftMouseUp, platform::ApplicationEvent::optionKey});
  controller.statusItemClicked();
  EXPECT_EQ(controller.presenter().menuOpenCount(), 2);
}

TEST_F(ControllerTest, HistoryAlertWhenTheHistoryIsOffOrMissing) {
  Dictation& controller = make();
  int windows = 0, copies = 0;
  controller.services.windows.showLocalHistory = [&] { ++windows; };
  controller.services.take.copyLastTranscript = [&] { ++copies; };
  controller.preferences.set("historyEnabled", true);
  controller.showHistory();  // switch on, no file yet: the alert
  ASSERT_TRUE(controller.presenter().lastAlert());
  // With no last text there is nothing to copy or correct, which leaves Close as the single
  // button.
  EXPECT_EQ(controller.presenter().lastAlert()->buttons, std::vector<std::string>{"Close"});
  EXPECT_EQ(controller.presenter().lastAlert()->informativeText,
            "Nothing yet. To keep more, turn on Keep history in Settings → Text.");

  controller.take.setLastTranscript("hello there");
  // The runner returns the index of the pressed button. Index 1 is the one after Close, which is
  // Copy, so the copy service is called once.
  controller.presenter().setAlertRunner([](const AlertRequest&) { return 1; });
  controller.showHistory();
  EXPECT_EQ(controller.presenter().lastAlert()->accessoryText, std::optional<std::string>("hello there"));
  EXPECT_EQ(copies, 1);

  // The file's presence decides here, even with no entries in it: the history window opens instead
  // of the alert.
  writeFile(controller.historyURL(), "[]");
  controller.showHistory();
  EXPECT_EQ(windows, 1);
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

TEST_F(ControllerTest, PlatformMenuCarriesHeaderRunsValuesAndActions) {
  Dictation& controller = make();
  controller.presenter().createStatusItem();
  controller.services.capture.availableMicrophones = [] { return std::vector<InputDeviceEntry>{{"usb-1", "USB Mic"}}; };
  for (const auto tone : {StatusTone::ready, StatusTone::busy, StatusTone::problem}) {
    controller.refresh("Head", "Hint", tone);
    const auto& header = controller.presenter().platformMenu()->itemAt(0)->attributedTitle();
    ASSERT_TRUE(header.has_value());
    // The runs are the coloured dot, the headline and the hint on a new line. Without a hint the
    // third is left out, so two remain.
    ASSERT_EQ(header->runs().size(), 3u);
    EXPECT_EQ(header->runs()[0].text, "●  ");
    EXPECT_EQ(header->runs()[0].attributes.color, StatusPresenter::toneColor(tone));
    EXPECT_EQ(header->runs()[2].text, "\n      Hint");
  }
  EXPECT_NE(StatusPresenter::toneColor(StatusTone::ready), StatusPresenter::toneColor(StatusTone::problem));
  controller.refresh("Ready", "", StatusTone::ready);
  EXPECT_EQ(controller.presenter().platformMenu()->itemAt(0)->attributedTitle()->runs().size(), 2u);

  // Index 3 counts the separator: header, separator, language, microphone.
  auto* microphone = controller.presenter().platformMenu()->itemAt(3);
  ASSERT_EQ(microphone->identifier(), "microphone");
  EXPECT_EQ(microphone->attributedTitle()->string(), "Microphone\tSystem default");
  // The value column: a right tab stop at 250 points in the menu font, on both runs.
  for (const auto& run : microphone->attributedTitle()->runs()) {
    EXPECT_EQ(run.attributes.tabStops, (std::vector<platform::TabStop>{{250, platform::TabAlignment::right}}));
    EXPECT_EQ(run.attributes.font, platform::Font::system(14));
  }
  EXPECT_EQ(microphone->attributedTitle()->runs()[1].attributes.color, platform::ControlPalette::secondaryLabel());

  // Opening the submenu fills it; clicking an input chooses it.
  auto submenu = controller.presenter().platformMicrophoneMenu();
  submenu->open();
  ASSERT_EQ(submenu->numberOfItems(), 2u);
  // Item 0 is the system default, so item 1 is the USB input. The click has to end in the same
  // stored preference as a direct choice.
  EXPECT_TRUE(submenu->performActionForItemAt(1));
  EXPECT_EQ(controller.preferences.stringForKey("microphoneUID"), std::optional<std::string>("usb-1"));
  EXPECT_EQ(controller.statusLine.headline, "Microphone changed");
  // The parent row is read again from the platform menu, because its title must follow the choice
  // without the menu being recreated.
  EXPECT_EQ(controller.presenter().platformMenu()->itemAt(3)->attributedTitle()->string(), "Microphone\tUSB Mic");
}

TEST_F(ControllerTest, StatusItemShowsTheMarkAndSendsItsClick) {
  Dictation& controller = make();
  controller.presenter().createStatusItem();
  controller.refresh("Ready", "H", StatusTone::ready);
  auto* button = controller.presenter().statusItem()->button();
  EXPECT_EQ(button->toolTip(), std::optional<std::string>("Tavrin · Ready — H"));
  EXPECT_EQ(button->accessibility().label, std::optional<std::string>("Tavrin"));
  // The item shows an image and no text, so the name has to come from the accessibility label, and
  // the status from the tool tip.
  EXPECT_EQ(button->imagePosition(), platform::ImagePosition::imageOnly);

  int opened = 0;
  controller.services.windows.showQuickControls = [&] { ++opened; };
  platform::AppLifecycle::shared().setCurrentEvent({platform::ApplicationEvent::Type::leftMouseUp, 0});
  controller.presenter().statusItem()->click();
  EXPECT_EQ(opened, 1);
  platform::AppLifecycle::shared().setCurrentEvent({platform::ApplicationEvent::Type::rightMouseUp, 0});
  controller.presenter().statusItem()->click();
  EXPECT_EQ(controller.presenter().menuOpenCount(), 1);
  // A menu left attached would be opened by the platform on a plain left click too, and the quick
  // controls could no longer be reached.
  EXPECT_EQ(controller.presenter().statusItem()->menu(), nullptr);  // detached after the click
}

TEST_F(ControllerTest, HistoryAlertRunsAsAPlatformAlert) {
  Dictation& controller = make();
  controller.take.setLastTranscript("hello");
  int corrections = 0;
  controller.services.windows.showCorrectLast = [&] { ++corrections; };
  // The answer has to be waiting before the alert runs. The third button is "Correct last…", as
  // the titles below show, so the correction window is asked for once.
  platform::Alert::scriptResponse(platform::ModalResponse::alertThirdButtonReturn);
  controller.showHistory();
  ASSERT_EQ(platform::Alert::history().size(), 1u);
  EXPECT_EQ(platform::Alert::history()[0].buttonTitles, (std::vector<std::string>{"Close", "Copy", "Correct last…"}));
  // The last text is shown in an accessory view, apart from the alert's own message.
  EXPECT_TRUE(platform::Alert::history()[0].hadAccessoryView);
  EXPECT_EQ(corrections, 1);
}

}  // namespace
}  // namespace tavrin::testing
