/*
 * Drives the capture through whole takes against a simulated audio system and a hand-moved clock,
 * so no real microphone or waiting is involved. A test adds devices, calls capture() to assemble
 * the application, starts a take, moves time with run(), and then checks the capture, the
 * controller's status line and the log. The tests cover a device lost or replaced in mid-take, a
 * missing format, silence, the length limit and writers that fail. The last ones compare the
 * device listing's printed text in full. The audio system is shared through an override, so code
 * that asks for the shared one meets the test's devices.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "capture/capture_controller.h"
#include "capture/input_devices_mode.h"
#include "app/app_assembly.h"
#include "capture/pcm16_wav.h"
#include "controller/controller_fixture.h"
#include "platform/audio/audio_system.h"

namespace tavrin::testing {
namespace {

using platform::DeviceDescription;

// Fills in what every test device needs. Faults such as diesAfter and stopsAfter are set on the
// returned description, before it goes to addDevice.
DeviceDescription device(std::uint32_t id, const std::string& uid, const std::string& name, std::uint32_t transport,
                         double rate, std::uint32_t channels, std::shared_ptr<platform::SignalSource> source) {
  DeviceDescription d;
  d.id = id;
  d.uid = uid;
  d.name = name;
  d.transport = transport;
  d.sampleRate = rate;
  d.inputChannels = channels;
  d.source = std::move(source);
  return d;
}

// The amplitude 0.4 is what LoudInputIsNeverJudgedDead later expects as the peak level.
std::shared_ptr<platform::SignalSource> loud() { return std::make_shared<platform::SineSource>(300, 0.4f); }
std::shared_ptr<platform::SignalSource> silent() { return std::make_shared<platform::SilenceSource>(); }

class CaptureTakeTest : public ControllerTest {
 protected:
  // system_ is declared before override_, so it exists before the override refers to it and
  // outlives it on the way down.
  CaptureTakeTest() : system_(&clock_), override_(system_) {}

  // The capture as the application assembles it.
  CaptureController& capture() {
    // Assembly is put off to the first call so that a test can add its devices before it. Waiting
    // for notifications first lets those additions pass before a controller exists; otherwise they
    // could arrive during the take as input changes.
    if (!assembly_) {
      system_.waitForNotifications();  // set-up changes are not part of the take
      controller_ = &make();
      assembly_ = assembleApplication(*controller_, platform::Keyboard::shared());
    }
    return assembly_->capture();
  }

  // Valid only after the first capture() call, which sets controller_; before that the pointer is
  // null. take() depends on it in the same way.
  Dictation& controller() { return *controller_; }
  const TakeId& take() { return controller().take.id(); }

  // Moves time in small steps, letting notifications and timers run.
  void run(double seconds, const std::function<bool()>& until = nullptr) {
    // Twenty steps make one second. The small tolerance stops a rounded sum just under the target
    // from adding an extra step. Within a step the order counts: time moves, the device
    // notifications it caused arrive, and then the loop runs the work they queued. `until` is
    // asked after each step, so at least one step runs when `seconds` is positive.
    for (double t = 0; t < seconds - 1e-9; t += 0.05) {
      clock_.advance(0.05);
      system_.waitForNotifications();
      loop_.drain();
      if (until && until()) return;
    }
  }

  platform::AudioSystem system_;
  platform::SharedAudioSystemOverride override_;
  Dictation* controller_ = nullptr;
  std::unique_ptr<AppAssembly> assembly_;
};

// The chosen microphone dies after 2 s of a 4 s take. The default input is the built-in one, which
// runs at 44.1 kHz, so the switch also has to fit a different rate and channel count into the file
// already begun.
TEST_F(CaptureTakeTest, UnpluggedMicrophoneMovesCaptureToTheNextInput) {
  auto usb = device(9, "USB:input", "USB Mic", platform::kTransportUSB, 48000, 2, loud());
  usb.diesAfter = 2.0;
  system_.addDevice(usb);
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 44100, 1, loud()));
  system_.setDefaultInput(3u);
  auto& c = capture();
  controller().preferences.set("microphoneUID", platform::Json("USB:input"));
  ASSERT_EQ(c.installInputListener(), 2);
  const auto resolution = c.startTakeCapture(home_.path(), take(), false);
  EXPECT_EQ(resolution.source, InputResolution::Source::chosen);
  EXPECT_EQ(c.capturedDeviceID(), 9u);
  run(4.0);
  EXPECT_FALSE(system_.deviceAlive(9));
  EXPECT_TRUE(controller().recording());
  EXPECT_EQ(c.capturedDeviceID(), 3u);
  EXPECT_TRUE(c.captureRunning());
  EXPECT_EQ(c.inputSwitches(), 1);
  EXPECT_FALSE(linesWith("input-switched").empty());
  const auto finished = c.finishTakeCapture();
  ASSERT_TRUE(finished.frames);
  // About 2 s from the USB microphone and 1.7 s or more from the built-in one, one 48 kHz file.
  EXPECT_GT(*finished.frames, 48000 * 3.4);
  // The bounds are 163,200 and 196,800 frames: the lower one fails if sound after the switch is
  // lost, the upper one if sound is written twice.
  EXPECT_LT(*finished.frames, 48000 * 4.1);
  EXPECT_FALSE(finished.error);
}

TEST_F(CaptureTakeTest, NewDefaultInputMidTakeContinuesInTheSameFile) {
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 48000, 1, loud()));
  system_.addDevice(device(9, "USB:input", "USB Mic", platform::kTransportUSB, 44100, 2, loud()));
  system_.setDefaultInput(3u);
  auto& c = capture();
  c.installInputListener();
  // An empty uid means that no particular device was chosen, so the take follows the default
  // input. With `true` as the last argument the file is 16 kHz here, whatever the devices' own
  // rates.
  EXPECT_EQ(c.startTakeCapture(home_.path(), take(), true).uid, "");
  run(1.0);
  system_.setDefaultInput(9u);
  run(2.0);
  EXPECT_EQ(c.capturedDeviceID(), 9u);
  EXPECT_TRUE(c.captureRunning());
  EXPECT_EQ(c.inputSwitches(), 1);
  EXPECT_EQ(c.recordingSampleRate(), 16000);
  const auto changes = linesWith("input-change");
  EXPECT_EQ(changes.size(), 1u) << ::testing::PrintToString(changes);  // listener and engine coalesce
  const auto finished = c.finishTakeCapture();
  ASSERT_TRUE(finished.frames);
  // 3 s of take less the gap between the old engine stopping and the debounced restart.
  EXPECT_GT(*finished.frames, 16000 * 2.4);
  // Of the 48,000 frames in 3 s, between 38,400 and 44,800 must remain, which allows a gap of 0.2
  // to 0.6 s.
  EXPECT_LT(*finished.frames, 16000 * 2.8);
  // Reads the finished file back: its length must match the count the capture reported, so the
  // switch left the file whole.
  EXPECT_EQ(validateCapturedAudio(*finished.audioURL, finished.frames).value(), *finished.frames);
}

// No input has a format at the start (the default input is still switching):
// the take starts anyway and waits for one, then records into a new writer;
// when none comes within the wait the take ends "Couldn't use the microphone".
TEST_F(CaptureTakeTest, AStartWithoutATapFormatWaitsForOneInsteadOfFailing) {
  // A device exists but none is the default. That is what separates this wait from the immediate
  // failure in the next test, where there is no device.
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 48000, 1, loud()));
  system_.setDefaultInput(std::nullopt);
  auto& c = capture();
  const auto resolution = c.startTakeCapture(home_.path(), take(), false);
  EXPECT_EQ(resolution.uid, "");
  EXPECT_TRUE(controller().recording());
  EXPECT_FALSE(c.hasWriter());
  EXPECT_EQ(c.tapChannels(), 0u);
  const auto waits = linesWith("recording format-wait");
  ASSERT_FALSE(waits.empty());
  EXPECT_NE(waits[0].find("attempt=1"), std::string::npos) << waits[0];
  system_.setDefaultInput(3u);
  run(1.0);
  EXPECT_TRUE(c.hasWriter());
  EXPECT_TRUE(c.captureRunning());
  EXPECT_EQ(c.recordingSampleRate(), 48000);
  const auto finished = c.finishTakeCapture();
  ASSERT_TRUE(finished.frames);
  // Half of the second is enough, since the wait for a format uses up part of it.
  EXPECT_GT(*finished.frames, 48000 * 0.5);

  // The second take never gets a default input, and 2 s is longer than the wait, so it must end by
  // itself. renew() gives it its own id, apart from the finished take.
  system_.setDefaultInput(std::nullopt);
  controller().take.renew();
  c.startTakeCapture(home_.path(), take(), false);
  run(2.0);
  EXPECT_FALSE(controller().recording());
  EXPECT_EQ(controller().statusLine.headline, "Couldn't use the microphone");
}

// No input device at all (a sound server with only a speaker's monitor, or
// none): nothing is switching, so the start fails at once, plainly.
TEST_F(CaptureTakeTest, AStartWithNoInputDeviceAtAllFailsAtOnceWithNoMicrophoneFound) {
  system_.setDefaultInput(std::nullopt);
  auto& c = capture();
  try {
    // Must throw; the line after it is reached only when the start wrongly goes on.
    c.startTakeCapture(home_.path(), take(), false);
    ADD_FAILURE() << "the start went on without a microphone";
  } catch (const DomainError& error) {
    EXPECT_STREQ(error.what(), CaptureController::noMicrophone);
  }
  EXPECT_FALSE(controller().recording());
  EXPECT_FALSE(c.hasWriter());
  EXPECT_TRUE(linesWith("format-wait").empty());
}

// The lines a person reads after a take ends on its limit and after a
// microphone went silent twice: names and fields as support expects them.
TEST_F(CaptureTakeTest, LimitAndAvoidedInputLinesCarryTheirNamedFields) {
  system_.addDevice(device(9, "USB:input", "USB Mic", platform::kTransportUSB, 48000, 1, silent()));
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 48000, 1, loud()));
  system_.setDefaultInput(9u);
  auto& c = capture();
  // One silent take is not enough to avoid a device, so two are run. Each lasts 2.5 s, past the
  // 1.8 s within which silence must be noticed. The single line expected below belongs to the
  // second take, whose id is still the current one.
  for (int n = 0; n < 2; ++n) {
    controller().take.renew();
    c.startTakeCapture(home_.path(), take(), false);
    run(2.5);
    c.finishTakeCapture();
  }
  const auto avoidNext = linesWith("recording input-avoid-next");
  ASSERT_EQ(avoidNext.size(), 1U);
  EXPECT_NE(avoidNext[0].find("WARN"), std::string::npos);
  EXPECT_NE(avoidNext[0].find("id=" + take().logID()), std::string::npos) << avoidNext[0];
  EXPECT_NE(avoidNext[0].find("device="), std::string::npos);
  EXPECT_NE(avoidNext[0].find("reason=repeated-silence"), std::string::npos);

  controller().take.renew();
  c.hooks().captureLimit = [] { return 2; };
  c.hooks().stopTake = nullptr;  // the capture ends the take itself
  // The default is still the silent USB microphone, but the resolution now passes it over and
  // gives the reason as its source.
  const auto resolution = c.startTakeCapture(home_.path(), take(), false);
  EXPECT_EQ(resolution.source, InputResolution::Source::avoided);
  // The start leaves this line to its caller: after both calls there is exactly one.
  c.logAvoidedInput(resolution);
  const auto avoided = linesWith("recording input-avoided");
  ASSERT_EQ(avoided.size(), 1U);
  EXPECT_NE(avoided[0].find("reason=repeated-silence"), std::string::npos) << avoided[0];
  run(3.0);
  EXPECT_FALSE(controller().recording());
  // The trailing space keeps longer words such as "limit-reached" from matching.
  const auto limit = linesWith("recording limit ");
  ASSERT_EQ(limit.size(), 1U);
  EXPECT_NE(limit[0].find("limit_s=2"), std::string::npos) << limit[0];
  EXPECT_TRUE(linesWith("limit-reached").empty());
}

// One way for an input to be dead: a source that delivers silence, or one that stops delivering
// after `stopsAfter` seconds. An empty `stopsAfter` means that it keeps delivering.
struct DeadCase {
  const char* name;
  bool silentSource;
  std::optional<double> stopsAfter;
  double deadline;  // seconds of wall time within which the warning must show
};

class DeadInputTest : public CaptureTakeTest, public ::testing::WithParamInterface<DeadCase> {};

TEST_P(DeadInputTest, IsDetectedWithinItsDeadline) {
  const auto& c0 = GetParam();
  auto mic = device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 48000, 1,
                    c0.silentSource ? silent() : loud());
  mic.stopsAfter = c0.stopsAfter;
  system_.addDevice(mic);
  system_.setDefaultInput(3u);
  auto& c = capture();
  c.startTakeCapture(home_.path(), take(), false);
  const double started = clock_.now();
  // Runs up to half a second past the deadline, so a late warning fails on its time and a missing
  // one on the assertion after this. The run ends at the step that shows the notice, which makes
  // the measured time exact to 0.05 s.
  run(c0.deadline + 0.5, [&] { return c.recordingNotice().has_value(); });
  ASSERT_TRUE(c.recordingNotice()) << c0.name;
  EXPECT_LE(clock_.now() - started, c0.deadline) << c0.name;
  EXPECT_EQ(c.recordingNotice()->first, "No sound from MacBook Pro Microphone");
  EXPECT_EQ(controller().statusLine.headline, "No sound from MacBook Pro Microphone");
  EXPECT_EQ(controller().statusLine.tone, StatusTone::problem);
  EXPECT_TRUE(c.takeDeadInput());
  c.finishTakeCapture();
}

// The stalled microphone has a loud source and stops at 0.0 s, so it can be caught only by the
// absence of buffers, not by their level. It is allowed longer than the silent one: 3.3 s against
// 1.8 s.
INSTANTIATE_TEST_SUITE_P(Inputs, DeadInputTest,
                         ::testing::Values(DeadCase{"silent", true, std::nullopt, 1.8},
                                           DeadCase{"stalled", false, 0.0, 3.3}));

// Four seconds outlast both deadlines of DeadInputTest, so a false alarm from either check would
// show here.
TEST_F(CaptureTakeTest, LoudInputIsNeverJudgedDead) {
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 48000, 1, loud()));
  system_.setDefaultInput(3u);
  auto& c = capture();
  c.startTakeCapture(home_.path(), take(), true);
  run(4.0);
  EXPECT_FALSE(c.recordingNotice());
  EXPECT_FALSE(c.takeDeadInput());
  EXPECT_NEAR(c.peakLevel(), 0.4f, 0.01f);
  const auto finished = c.finishTakeCapture();
  ASSERT_TRUE(finished.frames);
  // 64,000 frames are expected, give or take 1,600, which is 0.1 s.
  EXPECT_NEAR(double(*finished.frames), 16000 * 4.0, 16000 * 0.1);
}

// A writer whose every append fails with `error`.
class FailingSink final : public CaptureSink {
 public:
  // The default is an ordinary input/output error. The full-disk test passes ENOSPC instead, which
  // the capture treats differently.
  explicit FailingSink(int error = EIO) : error_(error) {}
  platform::Result<void> append(const platform::AudioBuffer&) override { return platform::Error::posix(error_); }
  platform::Result<std::int64_t> finish() override { return platform::Error::posix(error_); }

 private:
  int error_;
};

// What the hook reports as kept, and what the person should then see. Without `keptHint` the shown
// hint must be empty. `hasAction` serves twice: as the recording's `saved` flag and as the
// expected presence of an action.
struct FailCase {
  std::optional<std::string> keptHint;
  std::string shownHint;
  bool hasAction;
};

class WriteFailureTest : public CaptureTakeTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(WriteFailureTest, StatusClaimsSavedOnlyWhenTheRecordingWasKept) {
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 16000, 1, loud()));
  system_.setDefaultInput(3u);
  auto& c = capture();
  KeptRecording kept;
  kept.hint = GetParam().keptHint.value_or("");
  kept.saved = GetParam().hasAction;
  // The hook stands in for the code that keeps a failed recording, so each case decides what was
  // kept.
  c.hooks().preserveFailedAudio = [kept] { return kept; };
  c.startTakeCapture(home_.path(), take(), false);
  ASSERT_TRUE(controller().recording());
  // Builds a tap around the failing writer and calls it by hand, so the failure comes at a known
  // moment. It carries the current take's id, which ties the report to this take. The buffer is 16
  // frames, 1 ms at 16 kHz.
  auto tap = c.captureTap(std::make_shared<FailingSink>(), take());
  platform::AudioBuffer buffer(platform::AudioFormat{16000, 1}, 16);
  buffer.setFrameLength(16);
  tap(buffer, {});
  // The failure is handled on the loop, so the status is read only after draining it.
  loop_.drain();
  EXPECT_EQ(controller().statusLine.headline, "Recording stopped");
  EXPECT_EQ(controller().statusLine.hint, GetParam().shownHint);
  EXPECT_EQ(controller().statusLine.action.has_value(), GetParam().hasAction);
  EXPECT_TRUE(c.writingFailed());
  EXPECT_FALSE(controller().recording());
  EXPECT_EQ(linesWith("write-failed").size(), 1u);
  // A late report from the ended take changes nothing.
  tap(buffer, {});
  loop_.drain();
  EXPECT_EQ(linesWith("write-failed").size(), 1u);
}

// The first and third hints both say the recording is saved, yet only the first offers an action:
// the button follows the `saved` flag, not the words.
INSTANTIATE_TEST_SUITE_P(Hints, WriteFailureTest,
                         ::testing::Values(FailCase{"Your recording is saved. Click to try again",
                                                    "Your recording is saved. Click to try again", true},
                                           // Kept elsewhere: the saved recordings panel has nothing to offer.
                                           FailCase{"Calibration audio kept", "Calibration audio kept", false},
                                           FailCase{"Your recording is saved for the next start",
                                                    "Your recording is saved for the next start", false},
                                           FailCase{std::nullopt, "", false}));

// A full disk under an ordinary take ends nothing: the take goes on to the
// user's stop, which finds the failure; it says the disk is full, once.
TEST_F(CaptureTakeTest, AFullDiskKeepsTheTakeGoingToTheUsersStopAndSaysSo) {
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 16000, 1, loud()));
  system_.setDefaultInput(3u);
  auto& c = capture();
  // Records whether the failure itself asked for the recording to be kept. With ENOSPC it must
  // not, unlike the EIO cases above, which end the take at once.
  bool kept = false;
  c.hooks().preserveFailedAudio = [&kept] {
    kept = true;
    return KeptRecording{};
  };
  c.startTakeCapture(home_.path(), take(), false);
  auto tap = c.captureTap(std::make_shared<FailingSink>(ENOSPC), take());
  platform::AudioBuffer buffer(platform::AudioFormat{16000, 1}, 16);
  buffer.setFrameLength(16);
  // Three failed appends must still give one log line and one message, because a full disk fails
  // every buffer that follows.
  for (int n = 0; n < 3; ++n) tap(buffer, {});
  loop_.drain();
  EXPECT_TRUE(controller().recording());
  EXPECT_TRUE(c.writingFailed());
  EXPECT_FALSE(kept) << "the take's stop keeps the recording, not the failure";
  EXPECT_EQ(controller().statusLine.headline, "The disk is full");
  EXPECT_EQ(controller().statusLine.tone, StatusTone::problem);
  EXPECT_EQ(linesWith("write-failed").size(), 1u);
  EXPECT_EQ(linesWith("No space left on device").size(), 1u);
  c.finishTakeCapture();
}

// The Bluetooth device is the default. With the switch on, the built-in microphone is picked over
// it; with the switch off, the default stands. The listing takes no audio system as an argument
// and finds these devices through the shared override.
TEST_F(CaptureTakeTest, InputDevicesModePrintsDevicesAndBothResolutions) {
  system_.addDevice(device(3, "BuiltInMic", "MacBook Pro Microphone", platform::kTransportBuiltIn, 48000, 1, loud()));
  system_.addDevice(device(7, "Buds:input", "OnePlus Buds 3", platform::kTransportBluetooth, 16000, 1, loud()));
  system_.setDefaultInput(7u);
  std::ostringstream out;
  EXPECT_EQ(inputDevicesMode(out), 0);
  EXPECT_EQ(out.str(),
            "input id=3 name=\"MacBook Pro Microphone\" transport=built-in built_in=true bluetooth=false\n"
            "input id=7 name=\"OnePlus Buds 3\" transport=bluetooth built_in=false bluetooth=true default\n"
            "switch=on picks=\"MacBook Pro Microphone\" id=3 source=builtin-over-bluetooth\n"
            "switch=off picks=\"OnePlus Buds 3\" id=7 source=default\n");
  // With no device left the listing still prints both switch lines, with "none" as name and id.
  system_.removeDevice(3);
  system_.removeDevice(7);
  std::ostringstream none;
  inputDevicesMode(none);
  EXPECT_EQ(none.str(), "switch=on picks=\"none\" id=none source=default\nswitch=off picks=\"none\" id=none source=default\n");
}

// A name is the device's to choose: quotes, backslashes and line breaks in it
// must not end the field or the line.
TEST_F(CaptureTakeTest, InputDevicesModeEscapesDeviceNames) {
  // The name holds quotes, a backslash, a line break followed by text that looks like a line of
  // the listing, and a control byte. Printed as it is, it would add a false "switch=on" line;
  // escaped, the break becomes the two characters \n and the byte becomes \x01, and the field
  // stays on one line.
  system_.addDevice(device(4, "Odd:input", "Mic \"Pro\" \\ 2\nswitch=on picks=\"x\"\x01",
                           platform::kTransportUSB, 48000, 1, loud()));
  system_.setDefaultInput(4u);
  std::ostringstream out;
  EXPECT_EQ(inputDevicesMode(out), 0);
  EXPECT_EQ(out.str(),
            "input id=4 name=\"Mic \\\"Pro\\\" \\\\ 2\\nswitch=on picks=\\\"x\\\"\\x01\" transport=usb "
            "built_in=false bluetooth=false default\n"
            "switch=on picks=\"Mic \\\"Pro\\\" \\\\ 2\\nswitch=on picks=\\\"x\\\"\\x01\" id=4 source=default\n"
            "switch=off picks=\"Mic \\\"Pro\\\" \\\\ 2\\nswitch=on picks=\\\"x\\\"\\x01\" id=4 source=default\n");
  system_.removeDevice(4);
}

}  // namespace
}  // namespace tavrin::testing
