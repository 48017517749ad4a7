#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/input_resolution.h"
#include "capture/microphone_menu.h"
#include "capture/microphone_test.h"
#include "capture/microphone_test_action.h"
#include "platform/audio/audio_system.h"
#include "platform/clock.h"
#include "platform/desktop/permissions.h"
#include "platform/run_loop.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// The label that a second press, the time limit and a closed window must all end on.
constexpr const char* kOff = "Microphone test is off · no audio was saved.";

// The microphone test on a stand-in machine with one microphone, a manual
// clock and its own main run loop; the settings' conditions are plain flags.
class MicrophoneSettingsTest : public ::testing::Test {
 protected:
  // The desktop state and the microphone permission are shared by the whole process, so the
  // fixture resets the first and sets the second before each test and does not rely on what an
  // earlier test left.
  MicrophoneSettingsTest()
      : loop_(&clock_), loopOverride_(loop_), system_(&clock_), systemOverride_(system_),
        log_(folder_.path(), false) {
    testing::resetDesktop();
    platform::DeviceDescription mic;
    mic.id = 3;
    mic.uid = "Mic";
    mic.name = "Desk Microphone";
    mic.transport = platform::kTransportUSB;
    mic.sampleRate = 48000;
    mic.inputChannels = 1;
    // A sine with a peak of 0.256, which the level label later shows as 26%.
    mic.source = std::make_shared<platform::SineSource>(440, 0.256f);
    system_.addDevice(mic);
    system_.setDefaultInput(3u);
    platform::MicrophonePermission::shared().setStatus(platform::MicrophoneAuthorization::authorized);

    MicrophoneTest::Hooks hooks;
    // The hooks read the fixture's fields at the moment of the call, so a test can change `uid` or
    // a flag after the objects have been built.
    hooks.resolveInput = [this] {
      InputResolution r;
      r.uid = uid;
      return r;
    };
    hooks.showStatus = [this](const std::string& headline, const std::string&, StatusTone,
                              const std::optional<std::string>&) { status = headline; };
    hooks.settingsChanged = [this] { ++syncs; };
    test_ = std::make_unique<MicrophoneTest>(log_, clock_, std::move(hooks));
    test_->onLevelText([this](const std::string& text) { label = text; });
    // The four hooks are given by position: may change, preview, suspended, memory pressure. They
    // have the same shape, so a swapped pair would still compile.
    action_ = std::make_unique<MicrophoneTestAction>(
        *test_, MicrophoneTestAction::Hooks{[this] { return mayChange; }, [this] { return preview; },
                                            [this] { return suspended; }, [this] { return pressure; }});
  }
  // The action refers to the test object and has to go first. Both go before the desktop is reset
  // and while the clock, loop and audio system they use still exist.
  ~MicrophoneSettingsTest() override {
    action_.reset();
    test_.reset();
    testing::resetDesktop();
  }

  // Moves time on in steps of 0.05 s. The wait comes before the drain, so that work which the
  // audio notifications put on the loop runs in the same step. The small tolerance keeps the
  // rounding error of the repeated additions from adding a step: 0.5 s is ten steps, not eleven.
  void run(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.05) {
      clock_.advance(0.05);
      system_.waitForNotifications();
      loop_.drain();
    }
  }

  // The order of these members matters: the loop and the audio system are built on the clock, each
  // override on the object above it, and the log on the folder. They are destroyed in reverse.
  platform::ManualClock clock_;
  platform::RunLoop loop_;
  platform::MainRunLoopOverride loopOverride_;
  platform::AudioSystem system_;
  platform::SharedAudioSystemOverride systemOverride_;
  testing::TempDir folder_;
  DiagnosticsLog log_;
  std::unique_ptr<MicrophoneTest> test_;
  std::unique_ptr<MicrophoneTestAction> action_;
  std::string uid = "Mic";
  bool mayChange = true, preview = false, suspended = false, pressure = false;
  std::string status;
  std::string label;
  int syncs = 0;
};

// Each refused row differs from the "all clear" row in one flag, so the refusal can only come from
// that flag. "All clear" has to stay last, because it leaves the test running for the second press
// below.
TEST_F(MicrophoneSettingsTest, AStartIsRefusedWhileAnyConditionForbidsIt) {
  using Refusal = MicrophoneTestAction::Refusal;
  struct Case {
    const char* name;
    bool mayChange, preview, suspended, pressure;
    Refusal refusal;
  };
  const Case cases[] = {
      {"settings locked", false, false, false, false, Refusal::settingsLocked},
      {"preview", true, true, false, false, Refusal::preview},
      {"going to sleep", true, false, true, false, Refusal::suspended},
      {"memory pressure", true, false, false, true, Refusal::memoryPressure},
      {"all clear", true, false, false, false, Refusal::none},
  };
  for (const auto& c : cases) {
    mayChange = c.mayChange;
    preview = c.preview;
    suspended = c.suspended;
    pressure = c.pressure;
    EXPECT_EQ(action_->testMicrophone(), c.refusal) << c.name;
    EXPECT_EQ(test_->active(), c.refusal == Refusal::none) << c.name;
  }
  // A running test stops on a press even when a start would be refused now.
  pressure = true;
  EXPECT_EQ(action_->testMicrophone(), Refusal::none);
  EXPECT_FALSE(test_->active());
  EXPECT_EQ(label, kOff);
}

// The peak of 0.256 rounds to 26%; an RMS reading of the same sine would show about 18%. The test
// is still on after 7.8 s and off after 8.2 s, which brackets the limit without depending on the
// exact step.
TEST_F(MicrophoneSettingsTest, TheLevelShowsTheCurrentPeakAndTheTestEndsAfterEightSeconds) {
  action_->testMicrophone();
  ASSERT_TRUE(test_->active());
  run(0.5);
  EXPECT_EQ(label, "Input level: 26% · listening, no audio saved");
  run(7.3);
  EXPECT_TRUE(test_->active());
  run(0.4);
  EXPECT_FALSE(test_->active());
  EXPECT_EQ(label, kOff);
}

TEST_F(MicrophoneSettingsTest, ClosingTheSettingsWindowStopsTheTest) {
  action_->settingsWindowClosed();  // nothing running: harmless
  action_->testMicrophone();
  ASSERT_TRUE(test_->active());
  action_->settingsWindowClosed();
  EXPECT_FALSE(test_->active());
  EXPECT_EQ(label, kOff);
}

// No device has the first uid, so the start fails when the input is looked up. The good uid is
// then put back, which leaves the denied permission as the only obstacle, and the headline must
// change to match.
TEST_F(MicrophoneSettingsTest, AGoneMicrophoneOrNoAccessOpensNothing) {
  uid = "Unplugged";
  action_->testMicrophone();
  EXPECT_FALSE(test_->active());
  EXPECT_EQ(status, "Microphone test didn't start");

  uid = "Mic";
  platform::MicrophonePermission::shared().setStatus(platform::MicrophoneAuthorization::denied);
  action_->testMicrophone();
  EXPECT_FALSE(test_->active());
  EXPECT_EQ(status, "Tavrin can't hear you yet");
}

// The first item has an empty uid and stands for the system default. A chosen uid that is not
// among the listed devices is added at the end under its remembered name. A preview lists no
// devices, so even a connected choice appears there as not connected.
TEST(MicrophoneMenu, ItemsKeepAMissingChoiceVisible) {
  struct Case {
    const char* name;
    std::vector<MicrophoneChoice> available;
    std::string chosen;
    bool preview;
    std::vector<MicrophoneMenuItem> items;
  };
  const std::vector<MicrophoneChoice> two = {{3, "BuiltIn", "MacBook Microphone"}, {9, "USB", "USB Mic"}};
  const std::vector<Case> cases = {
      {"system default", two, "", false,
       {{"", "System default"}, {"BuiltIn", "MacBook Microphone"}, {"USB", "USB Mic"}}},
      {"connected choice", two, "USB", false,
       {{"", "System default"}, {"BuiltIn", "MacBook Microphone"}, {"USB", "USB Mic"}}},
      {"unplugged choice", {two[0]}, "USB", false,
       {{"", "System default"}, {"BuiltIn", "MacBook Microphone"}, {"USB", "Remembered (not connected)"}}},
      {"preview", two, "", true, {{"", "System default"}}},
      {"preview with a choice", two, "USB", true, {{"", "System default"}, {"USB", "Remembered (not connected)"}}},
  };
  for (const auto& c : cases) {
    MicrophoneMenu::Hooks hooks;
    hooks.available = [&] { return c.available; };
    hooks.chosenUID = [&] { return c.chosen; };
    // Answers in every row, so the rows with a connected choice also show that the device's own
    // name wins over the remembered one.
    hooks.chosenName = [] { return std::string("Remembered"); };
    hooks.previewOnly = [&] { return c.preview; };
    EXPECT_EQ(MicrophoneMenu(hooks).items(), c.items) << c.name;
  }
}

// Without arguments the menu would have to read the devices itself, which a preview must not do,
// so there the answer is no and the rule is not asked. With a device list given, the rule is asked
// in both modes. That makes two calls outside preview and one inside, three in all.
TEST(MicrophoneMenu, TheRuleNoteReadsDevicesOnlyOutsidePreviewOrWhenGiven) {
  int asked = 0;
  for (const bool preview : {false, true}) {
    MicrophoneMenu::Hooks hooks;
    hooks.previewOnly = [preview] { return preview; };
    hooks.builtInOverBluetoothInEffect = [&](const std::optional<std::vector<InputDevice>>&,
                                             std::optional<std::uint32_t>) {
      ++asked;
      return true;
    };
    MicrophoneMenu menu(hooks);
    EXPECT_EQ(menu.ruleNoteShown(), !preview) << preview;
    EXPECT_TRUE(menu.ruleNoteShown(std::vector<InputDevice>{}, 1u)) << preview;
  }
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace tavrin
