// The application's own dialogs over its settings window under openbox, as
// a person meets them: the edition switch's licence, the "Diagnostics
// exported" alert and the calibration dialog, each opened from its page and
// answered by the X server's dialogs (XAlertRunner, as the real desktop
// installs it). While one shows, a second press of the button that opened it
// brings it forward and opens nothing new, and the settings window takes no
// click (a press on another page's sidebar button changes no page); once
// answered, the window works again. The third-party notices (the build's
// own, 287 KB) show at once and scroll to their end by wheel and keyboard.
#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/png.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"
#include "platform/x11/x_alert_runner.h"
#include "platform_x11/openbox_session.h"
#include "real_desktop_app_fixture.h"
#include "ui_kit/settings_controls.h"

namespace tavrin::testing {
namespace {

struct DialogCase {
  const char* name;
  const char* page;
  const char* control;  // the identifier of the button that opens it
  const char* action;   // the action the button's menu item sends; empty: the button opens it
  const char* title;
  const char* answer;   // the button that closes it
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogsOnScreenTest : public RealDesktopAppFixture {
 protected:
  void beforeServer() override { managed_ = openbox_.start(xvfb_.display(), person_->get()); }

  SettingsWindow& settings() { return assembly_->settings().window(); }

  platform::Button* navigationTo(const std::string& page) {
    for (const auto& button : settings().navigation()) {
      if (button->title() == page) return button.get();
    }
    return nullptr;
  }

  static platform::Button* buttonTitled(platform::View& root, const std::string& title) {
    if (auto* button = dynamic_cast<platform::Button*>(&root); button && button->title() == title) return button;
    for (const auto& child : root.subviews()) {
      if (platform::Button* found = child ? buttonTitled(*child, title) : nullptr) return found;
    }
    return nullptr;
  }

  std::size_t answered(const std::string& title) {
    std::size_t n = 0;
    for (const auto& record : platform::Alert::history()) n += record.messageText == title ? 1 : 0;
    return n;
  }

  std::string events() {
    log_->flushSync();
    return readFile(log_->directory() / DiagnosticsLog::fileName);
  }

  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  OpenboxSession openbox_;
  bool managed_ = false;
};

class DialogsOnScreenTable : public DialogsOnScreenTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogsOnScreenTable, ASecondPressBringsTheDialogForwardAndTheWindowTakesNoClick) {
  const DialogCase& c = GetParam();
  ASSERT_TRUE(managed_) << "openbox did not start";
  assemble({"tavrin"}, std::string("test.dialogs.on.screen.") + c.name);
  platform::x11::XAlertRunner alerts(*server_);
  controller_->services.windows.showSettings();
  platform::Window& window = *settings().window();
  ASSERT_NE(shown(window), nullptr) << "the settings window never came on screen";
  ASSERT_TRUE(settings().selectPage(c.page));
  pump(0.3);
  platform::View* control = settings().registry().button(c.control);
  if (control == nullptr) control = viewWithIdentifier(*window.contentView(), c.control);
  ASSERT_NE(control, nullptr) << c.control;
  control->scrollRectToVisible(control->bounds());
  platform::Button* otherPage = navigationTo("General");
  ASSERT_NE(otherPage, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return window.isKeyWindow(); }));
  pump(0.3);

  // The dialog's loop runs inside the press that opened it: the person acts from a timer.
  platform::Window* dialog = nullptr;
  bool covered = false, pressedAgain = false, cameForward = false, stayedOnPage = false, oneDialog = false;
  enum class Step { wait, cover, press, look, answer } step = Step::wait;
  int ticks = 0;
  ::Window cover = 0;
  platform::TimerHandle person = loop_.scheduleRepeating(0.1, [&] {
    ++ticks;
    switch (step) {
      case Step::wait:
        dialog = alerts.shownWindow();
        if (!dialog || !mapped(*dialog) || !dialog->isKeyWindow()) return;
        platform::writePNG(screenshot(person_->root()), (outputFolder() / (std::string(c.name) + "-shown.png")).string());
        // Another program's window over the dialog (not over the window's buttons).
        cover = this->cover(*dialog, 20);
        step = Step::cover, ticks = 0;
        return;
      case Step::cover:
        if (onTop(*dialog) && ticks < 30) return;
        covered = !onTop(*dialog);
        step = Step::press, ticks = 0;
        return;
      case Step::press:
        click(*control);
        click(*otherPage);
        pressedAgain = true;
        step = Step::look, ticks = 0;
        return;
      case Step::look: {
        // Forward at once; whatever else the presses did has happened by then.
        cameForward = onTop(*dialog);
        if (!cameForward && ticks < 50) return;
        if (ticks < 5) return;
        stayedOnPage = settings().selectedPage() == c.page;
        oneDialog = alerts.shownWindow() == dialog;
        platform::writePNG(screenshot(person_->root()),
                           (outputFolder() / (std::string(c.name) + "-second-press.png")).string());
        platform::Button* answer = buttonTitled(*dialog->contentView(), c.answer);
        if (answer) click(*answer);
        step = Step::answer;
        return;
      }
      case Step::answer: return;
    }
  });
  // With a fault the dialog may never close: this answers it so the run ends.
  platform::TimerHandle giveUp = loop_.scheduleOnce(30, [&] {
    if (platform::Window* d = alerts.shownWindow()) {
      if (auto* b = buttonTitled(*d->contentView(), c.answer)) b->performClick();
    }
  });
  if (*c.action) {
    loop_.async([&] { controller_->perform(c.action); });
  } else {
    click(*control);
  }
  ASSERT_TRUE(pumpUntil([&] { return step == Step::answer && alerts.shownWindow() == nullptr; }, 40));
  person.invalidate();
  giveUp.invalidate();
  if (cover) XDestroyWindow(person_->get(), cover);
  XSync(person_->get(), False);

  EXPECT_TRUE(covered) << "the cover never covered the dialog";
  EXPECT_TRUE(pressedAgain);
  EXPECT_TRUE(cameForward) << "the second press left the dialog under the cover";
  EXPECT_TRUE(oneDialog) << "a second dialog opened";
  EXPECT_TRUE(stayedOnPage) << "the settings window changed its page behind the dialog";
  EXPECT_EQ(answered(c.title), 1U) << "the dialog was asked for again";
  EXPECT_EQ(platform::Alert::history().size(), 1U);
  pump(0.5);
  EXPECT_EQ(alerts.shownWindow(), nullptr) << "a dialog opened after the first was answered";
  const std::string log = events();
  if (std::string(c.name) == "Licence") {
    EXPECT_EQ(count(log, "model-switch-cancelled"), 1U) << log;
    EXPECT_EQ(count(log, "model-switch-start"), 0U) << log;
  } else if (std::string(c.name) == "DiagnosticsExported") {
    EXPECT_EQ(count(log, "diagnostics export ok=true"), 1U) << log;
  } else {
    EXPECT_FALSE(controller_->checks.calibrationArmed);
  }

  // Answered, the window takes clicks again.
  click(*otherPage);
  EXPECT_TRUE(pumpUntil([&] { return settings().selectedPage() == "General"; })) << "the window stayed blocked";
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogsOnScreenTable,
    ::testing::Values(DialogCase{"Licence", "Model", "lite", "", "Licence for Tavrin Lite", "Cancel"},
                      DialogCase{"DiagnosticsExported", "Advanced", "exportDiagnostics", "", "Diagnostics exported",
                                 "OK"},
                      DialogCase{"Calibration", "Advanced", "calibrationMenu", "armCalibration",
                                 "Retain one named acceptance recording?", "Cancel"}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// The notices panel with the build's notices: it comes on screen with its
// text while most of it is still to be laid out, the wheel scrolls it by its
// steps, Control+End brings the end of the text into sight, and the end stays
// at the bottom while the rest is laid out.
TEST_F(DialogsOnScreenTest, TheNoticesShowAtOnceAndScrollToTheirEnd) {
  ASSERT_TRUE(managed_) << "openbox did not start";
  assemble({"tavrin"}, "test.dialogs.on.screen.notices");
  platform::x11::XAlertRunner alerts(*server_);
  platform::TextView* text = nullptr;
  double wheeled = 0;
  bool lazy = false, endInSight = false, endStays = false;
  std::size_t length = 0;
  int step = 0, ticks = 0;
  auto clip = [&] { return dynamic_cast<platform::ClipView*>(text->superview()); };
  auto endShown = [&] {
    const platform::Rect end = text->caretRectAt(text->string().size());
    const platform::Rect shown = clip()->bounds();
    const double top = text->frame().maxY() - shown.maxY();
    return end.minY() >= top - 0.5 && end.maxY() <= top + shown.height() + 0.5;
  };
  platform::TimerHandle person = loop_.scheduleRepeating(0.1, [&] {
    ++ticks;
    platform::Window* dialog = alerts.shownWindow();
    if (!dialog || !mapped(*dialog)) return;
    switch (step) {
      case 0: {
        platform::forEachView(*dialog->contentView(), [&](platform::View& v) {
          if (auto* t = dynamic_cast<platform::TextView*>(&v)) text = t;
        });
        if (!text) return;
        length = text->string().size();
        lazy = !text->isFullyLaidOut();
        // Three notches of the wheel over the text.
        movePointer(rootPointOf(*clip()));
        for (int notch = 0; notch < 3; ++notch) {
          XTestFakeButtonEvent(person_->get(), 5, True, CurrentTime);
          XTestFakeButtonEvent(person_->get(), 5, False, CurrentTime);
        }
        XSync(person_->get(), False);
        step = 1, ticks = 0;
        return;
      }
      case 1:
        wheeled = text->frame().maxY() - clip()->bounds().maxY();
        if (wheeled < 3 * 40 && ticks < 50) return;
        platform::writePNG(screenshot(person_->root()), (outputFolder() / "notices-wheeled.png").string());
        click(*clip());
        step = 2, ticks = 0;
        return;
      case 2:
        // The text takes the keyboard once the click reached it.
        if (dialog->firstResponder() != text && ticks < 50) return;
        key(XK_End, ControlMask);
        step = 3, ticks = 0;
        return;
      case 3:
        endInSight = endShown();
        if (!endInSight && ticks < 50) return;
        platform::writePNG(screenshot(person_->root()), (outputFolder() / "notices-end.png").string());
        step = 4, ticks = 0;
        return;
      case 4:
        if (!text->isFullyLaidOut() && ticks < 300) return;
        endStays = text->isFullyLaidOut() && endShown();
        if (auto* close = dynamic_cast<platform::Button*>(dialog->contentView()->viewWithTag(1000))) click(*close);
        step = 5;
        return;
      default: return;
    }
  });
  loop_.async([&] { controller_->perform("showThirdPartyNotices"); });
  ASSERT_TRUE(pumpUntil([&] { return step == 5 && alerts.shownWindow() == nullptr; }, 60));
  person.invalidate();
  EXPECT_GT(length, 200'000U) << "not the build's notices";
  EXPECT_TRUE(lazy) << "the whole text was laid out before it showed";
  EXPECT_NEAR(wheeled, 3 * 40, 1) << "three notches of the wheel";
  EXPECT_TRUE(endInSight) << "Control+End did not bring the end into sight";
  EXPECT_TRUE(endStays) << "the end moved away as the rest was laid out";
}

}  // namespace
}  // namespace tavrin::testing
