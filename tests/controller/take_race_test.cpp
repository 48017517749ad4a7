// Takes at speed on the stand-in desktop: a new take started right after a
// reply, and a shortcut tap right after the paste keystroke. Neither may lose
// the earlier text or the user's clipboard, and every tap counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "controller/take_fixture.h"
#include "platform/keyboard/key_event.h"
#include "platform/keyboard/virtual_keyboard.h"

namespace tavrin::testing {
namespace {

class TakeRaceTest : public TakeTest {
 protected:
  void SetUp() override {
    build();
    // The launch installs the monitors that see the shortcut's taps.
    dictation().services.shortcuts.installKeyMonitors();
    auto& board = platform::Pasteboard::general();
    board.clearContents();
    board.setString("the user's own copy");
  }

  void advance(double seconds) {
    clock_.advance(seconds);
    loop_.drain();
  }

  void tapShortcut() {
    platform::VirtualKeyboard keys(platform::Keyboard::shared());
    keys.press(platform::KeyCode::rightCommand);
    advance(0.1);
    keys.release(platform::KeyCode::rightCommand);
    loop_.drain();
  }
};

TEST_F(TakeRaceTest, ATakeStartedRightAfterAReplyLetsTheEarlierTextLandAndTheClipboardComeBack) {
  for (const int offsetMs : {0, 10, 20, 30, 40, 49, 50, 60, 80, 120}) {
    SCOPED_TRACE(offsetMs);
    front_.setText("");
    platform::Pasteboard::general().clearContents();
    platform::Pasteboard::general().setString("the user's own copy");
    recordTake();
    engine_->receive(result("first words"));
    advance(offsetMs / 1000.0);
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    ASSERT_TRUE(dictation().recording());
    EXPECT_NE(front_.text().find("first words"), std::string::npos) << "the earlier text is typed before the new take starts";
    EXPECT_TRUE(linesWith("result=focus-changed").empty());
    dictation().cancel();
    run(2.0);
    EXPECT_EQ(platform::Pasteboard::general().stringForType(), "the user's own copy");
  }
}

TEST_F(TakeRaceTest, AShortcutTapAroundThePasteKeystrokeStartsTheNextTake) {
  // The tap is held 0.1 s and let go `releaseMs` after the paste keystroke,
  // so for most cases the keystroke falls inside it.
  for (const int releaseMs : {0, 10, 20, 50, 80, 100, 120, 150}) {
    SCOPED_TRACE(releaseMs);
    front_.setText("");
    recordTake();
    const double replyAt = 0.2;
    const double releaseAt = replyAt + TextDelivery::deliveryDelay + releaseMs / 1000.0;
    const double pressAt = releaseAt - 0.1;
    platform::VirtualKeyboard keys(platform::Keyboard::shared());
    struct Step {
      double at;
      std::function<void()> act;
    };
    std::vector<Step> steps = {
        {pressAt, [&] { keys.press(platform::KeyCode::rightCommand); }},
        {replyAt, [&] { engine_->receive(result("first words")); }},
        {releaseAt, [&] { keys.release(platform::KeyCode::rightCommand); }},
    };
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    double now = 0;
    for (const auto& step : steps) {
      advance(step.at - now);
      now = step.at;
      step.act();
      loop_.drain();
    }
    advance(TextDelivery::deliveryDelay);
    EXPECT_NE(front_.text().find("first words"), std::string::npos);
    EXPECT_TRUE(dictation().recording()) << "the tap was lost";
    if (dictation().recording()) dictation().cancel();
    run(2.0);
  }
}

}  // namespace
}  // namespace tavrin::testing
