/*
 * Runs the audio layer on simulated devices, so no sound hardware is needed. An AudioSystem holds
 * the devices, picks the default input and tells listeners about changes; input units and the
 * engine draw their frames from it. With a ManualClock the tests move time themselves and can
 * predict frame counts, while the stop test runs on real time. Notifications arrive on another
 * thread, so tests call waitForNotifications() before they check what was heard. The last tests
 * build the same devices from JSON descriptions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/audio/audio_engine.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/input_unit.h"
#include "support/result_checks.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

// Describes a USB input that plays a sine, with the name derived from the uid. Tests change fields
// of the returned copy before adding it.
DeviceDescription device(AudioObjectID id, const std::string& uid, double rate = 48000, std::uint32_t channels = 1) {
  DeviceDescription d;
  d.id = id;
  d.uid = uid;
  d.name = uid + " name";
  d.transport = kTransportUSB;
  d.sampleRate = rate;
  d.inputChannels = channels;
  d.source = std::make_shared<SineSource>(440, 0.5f);
  return d;
}

// Written by record() on the notification thread and read by the test, so both sides take the
// mutex.
struct Heard {
  std::mutex mutex;
  std::vector<std::uint32_t> selectors;
  std::thread::id thread;
};

// The client pointer must be a live Heard, as it is used without a null check. One call may carry
// several addresses, and each adds one selector in order.
OSStatus record(AudioObjectID, std::uint32_t count, const PropertyAddress* addresses, void* client) {
  auto* heard = static_cast<Heard*>(client);
  std::lock_guard lock(heard->mutex);
  heard->thread = std::this_thread::get_id();
  for (std::uint32_t i = 0; i < count; ++i) heard->selectors.push_back(addresses[i].selector);
  return 0;
}

TEST(AudioSystem, ListenersHearChangesOnTheirOwnThread) {
  AudioSystem system;
  Heard heard;
  // The same callback and client are registered once per property, so a single list shows the
  // order across both.
  ASSERT_EQ(system.addPropertyListener(kAudioObjectSystemObject, {kAudioHardwarePropertyDefaultInputDevice}, record, &heard), 0);
  ASSERT_EQ(system.addPropertyListener(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices}, record, &heard), 0);
  system.addDevice(device(10, "A"));
  system.addDevice(device(11, "B"));
  system.setDefaultInput(10u);
  // Removing the default device reports the new default first and the changed device list second.
  // With two additions and one explicit default before it, that makes five selectors.
  system.removeDevice(10);  // the default goes: both properties change
  // Without this wait the list could still be incomplete when it is compared.
  system.waitForNotifications();
  std::lock_guard lock(heard.mutex);
  EXPECT_NE(heard.thread, std::this_thread::get_id());
  EXPECT_EQ(heard.selectors,
            (std::vector<std::uint32_t>{kAudioHardwarePropertyDevices, kAudioHardwarePropertyDevices,
                                        kAudioHardwarePropertyDefaultInputDevice, kAudioHardwarePropertyDefaultInputDevice,
                                        kAudioHardwarePropertyDevices}));
  AudioObjectID def = 0;
  EXPECT_EQ(system.defaultInputDevice(def), 0);
  // With device 10 gone, the remaining device takes over as default.
  EXPECT_EQ(def, 11u);
}

TEST(AudioSystem, ReadsFailForUnknownDevicesAndHiddenProperties) {
  AudioSystem system;
  auto d = device(5, "X");
  // A device can exist and still not reveal a property. That gives the unknown-property error,
  // while an id that was never added gives the bad-object error.
  d.transport.reset();
  d.uidReadable = false;
  system.addDevice(d);
  std::string text;
  std::uint32_t code = 0;
  EXPECT_EQ(system.deviceUID(5, text), kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(system.transportType(5, code), kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(system.deviceName(6, text), kAudioHardwareBadObjectError);
  // The uid belongs to a device and not to the system object, so the registration is refused. The
  // null client is therefore never handed to record().
  EXPECT_EQ(system.addPropertyListener(kAudioObjectSystemObject, {kAudioDevicePropertyDeviceUID}, record, nullptr),
            kAudioHardwareUnknownPropertyError);
  system.setDefaultQueryFails(true);
  AudioObjectID def = 0;
  EXPECT_NE(system.defaultInputDevice(def), 0);
}

struct UnitRun {
  std::int64_t frames = 0;
  int callbacks = 0;
};

// Opens a unit on the device and counts what it delivers while the clock moves.
UnitRun runUnit(AudioSystem& system, ManualClock& clock, AudioObjectID id, double seconds) {
  // The set-up has an order: enable input, choose the device, read its format and set that as the
  // client format. Then come the callback, initialize() and start().
  AudioInputUnit unit(system);
  unit.enableInput(true);
  EXPECT_EQ(unit.setCurrentDevice(id), 0);
  AudioFormat hardware;
  EXPECT_EQ(unit.hardwareFormat(hardware), 0);
  EXPECT_EQ(unit.setClientFormat(hardware), 0);
  // This capacity must hold the largest slice that render() is asked for.
  AudioBuffer buffer(hardware, 16384);
  UnitRun run;
  unit.setInputCallback([&](std::uint32_t frames, double) {
    run.callbacks += 1;
    // The callback is told only how many frames are due; the samples arrive when it calls
    // render(). Frames whose render fails aren't counted.
    const auto status = unit.render(frames, buffer);
    run.frames += status == 0 ? frames : 0;
    return status;
  });
  EXPECT_EQ(unit.initialize(), 0);
  EXPECT_EQ(unit.start(), 0);
  // Time moves in steps of 50 ms, which is 2400 frames at 48000 Hz.
  for (double t = 0; t < seconds; t += 0.05) clock.advance(0.05);
  // The callback refers to run and buffer on this stack, so the unit must stop before the function
  // returns.
  unit.stop();
  return run;
}

TEST(AudioInputUnit, ManualClockDrivesDeliveryWithoutSleeping) {
  // The clock is declared before the system that receives its address, so it is destroyed after
  // it.
  ManualClock clock;
  AudioSystem system(&clock);
  system.addDevice(device(3, "Mic", 48000, 2));
  const auto run = runUnit(system, clock, 3, 1.0);
  EXPECT_NEAR(double(run.frames), 48000, 512);
}

TEST(AudioInputUnit, StalledDeviceStopsCallingBackAndDyingDeviceUnplugs) {
  ManualClock clock;
  AudioSystem system(&clock);
  auto stalls = device(3, "Stalls");
  stalls.stopsAfter = 0.5;
  auto dies = device(4, "Dies");
  dies.diesAfter = 0.5;
  system.addDevice(stalls);
  system.addDevice(dies);
  // Delivery ends after 0.5 s of the 2 s, so about 24000 frames arrive. Both devices give the same
  // count; what separates them is that the stalled one still counts as alive.
  EXPECT_NEAR(double(runUnit(system, clock, 3, 2.0).frames), 24000, 512);
  EXPECT_TRUE(system.deviceAlive(3));
  EXPECT_NEAR(double(runUnit(system, clock, 4, 2.0).frames), 24000, 512);
  EXPECT_FALSE(system.deviceAlive(4));
}

// The audio thread sleeps until its next slice is due; a stop wakes it
// instead of waiting that slice out (here a minute long, set by the first
// slice's callback).
TEST(AudioInputUnit, StopWakesTheAudioThreadInsteadOfWaitingOutTheSlice) {
  // No clock is passed, so the unit runs on real time with a thread that really sleeps.
  AudioSystem system;
  system.addDevice(device(3, "Mic"));
  AudioInputUnit unit(system);
  unit.enableInput(true);
  ASSERT_EQ(unit.setCurrentDevice(3), 0);
  // 480 frames are 10 ms at 48000 Hz, so the first callback comes soon.
  unit.setSliceFrames(480);
  std::promise<void> firstSlice;
  std::atomic<int> callbacks{0};
  unit.setInputCallback([&](std::uint32_t, double) {
    // Only the first call may fulfil the promise, because a second set_value() would throw.
    if (callbacks++ == 0) {
      unit.setSliceFrames(48000 * 60);
      firstSlice.set_value();
    }
    return OSStatus(0);
  });
  ASSERT_EQ(unit.initialize(), 0);
  ASSERT_EQ(unit.start(), 0);
  firstSlice.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread is asleep by now
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(unit.stop(), 0);
  // Ten seconds leaves plenty of room for a slow machine and is still far below the minute a
  // waited-out slice would take.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  // Stopping must not deliver the interrupted slice as a second callback.
  EXPECT_EQ(callbacks.load(), 1);
  EXPECT_FALSE(unit.isRunningProperty());
}

TEST(AudioEngine, ReportsNoFormatWithoutDefaultAndReconfiguresWhenTheDefaultGoes) {
  ManualClock clock;
  AudioSystem system(&clock);
  AudioEngine engine(system);
  // Zero channels is how the engine says that there is no usable input; start() then fails with an
  // audio error.
  EXPECT_EQ(engine.inputFormat(0).channelCount, 0u);
  const auto refused = engine.start();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().domain, kAudioErrorDomain);
  system.addDevice(device(3, "A", 44100, 1));
  system.addDevice(device(4, "B"));
  system.setDefaultInput(3u);
  const auto format = engine.inputFormat(0);
  EXPECT_EQ(format.sampleRate, 44100);
  // The counters are atomic so that the callbacks may run on a thread other than the test's.
  std::atomic<std::int64_t> frames{0};
  engine.installTap(0, 1024, format, [&](const AudioBuffer& b, AudioTime) { frames += b.frameLength(); });
  std::atomic<int> changes{0};
  engine.addConfigurationObserver([&] { changes += 1; });
  ASSERT_TRUE(testing::succeeded(engine.start()));
  clock.advance(0.5);
  // Half a second at 44100 Hz is 22050 frames, so the bound leaves some slack for frames not yet
  // delivered.
  EXPECT_GT(frames.load(), 20000);
  // Changing the default under a running engine tells the observer once and leaves the engine
  // stopped.
  system.setDefaultInput(4u);
  system.waitForNotifications();
  EXPECT_EQ(changes.load(), 1);
  EXPECT_FALSE(engine.isRunning());
}

TEST(AudioSystem, DescriptionMakesDevicesFromAFileAndRefusesBadOnes) {
  testing::TempDir dir;
  {
    // The inner scope ends the writer's life before the description below opens the file.
    auto writer = AudioFileWriter::create(dir.path() / "voice.wav", AudioFormat{16000, 1});
    ASSERT_TRUE(testing::succeeded(writer));
    AudioBuffer buffer(AudioFormat{16000, 1}, 160);
    buffer.setFrameLength(160);
    buffer.channel(0)[0] = 0.75f;
    ASSERT_TRUE(testing::succeeded((*writer)->write(buffer)));
  }
  // The signal's path is relative and is looked up beside the description file. The default is
  // given by uid, "Mic", and not by the display name.
  testing::writeFile(dir.path() / "devices.json", R"({"default": "Mic", "devices": [
    {"id": 3, "uid": "Mic", "name": "File Mic", "transport": "built-in", "rate": 16000,
     "signal": {"kind": "file", "path": "voice.wav"}},
    {"id": 7, "uid": "Buds", "name": "Buds", "transport": "bluetooth", "channels": 2}]})");
  auto loaded = AudioSystem::fromFile(dir.path() / "devices.json");
  ASSERT_TRUE(testing::succeeded(loaded));
  auto& system = *loaded;
  AudioObjectID def = 0;
  system->defaultInputDevice(def);
  EXPECT_EQ(def, 3u);
  std::uint32_t transport = 0;
  system->transportType(7, transport);
  EXPECT_EQ(transport, kTransportBluetooth);

  // In order: a missing id, an unknown transport, a sound file that doesn't exist, a repeated id
  // and no device list. All five are well-formed JSON, so the refusal comes from the description
  // and not from the parser.
  const std::vector<std::string> bad = {
      R"({"devices": [{"uid": "no id"}]})", R"({"devices": [{"id": 3, "transport": "pigeon"}]})",
      R"({"devices": [{"id": 3, "signal": {"kind": "file", "path": "missing.wav"}}]})",
      R"({"devices": [{"id": 3}, {"id": 3}]})", R"({"nodevices": 1})"};
  for (const auto& text : bad) {
    const auto refused = AudioSystem::fromDescription(*parseJsonObject(text));
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_FALSE(refused.error().message.empty()) << text;
  }
}

// A file of frames 1, 2, 3 read across its end, from the description as the
// stand-in microphone is made: looping wraps, "loop": false gives silence.
TEST(AudioSystem, FileSignalLoopsOrPlaysOnceAndRefusesABadLoopFlag) {
  testing::TempDir dir;
  {
    auto writer = AudioFileWriter::create(dir.path() / "three.wav", AudioFormat{16000, 1});
    ASSERT_TRUE(writer) << writer.error().message;
    AudioBuffer buffer(AudioFormat{16000, 1}, 3);
    buffer.setFrameLength(3);
    for (int i = 0; i < 3; ++i) buffer.channel(0)[i] = 0.25f * float(i + 1);
    const auto written = (*writer)->write(buffer);
    ASSERT_TRUE(written) << written.error().message;
  }
  struct Case {
    // The text is spliced into the JSON without quotes, so true and false arrive as booleans. A
    // null pointer leaves the key out, which must behave like true.
    const char* loop;  // the description's "loop" value, or nothing
    std::vector<float> heard;
  };
  // Reading starts at frame 1, so 0.5 and 0.75 come first. Looping then wraps to 0.25, and playing
  // once gives zeros.
  const std::vector<Case> cases = {
      {nullptr, {0.5f, 0.75f, 0.25f, 0.5f, 0.75f, 0.25f}},
      {"true", {0.5f, 0.75f, 0.25f, 0.5f, 0.75f, 0.25f}},
      {"false", {0.5f, 0.75f, 0.f, 0.f, 0.f, 0.f}},
  };
  for (const auto& c : cases) {
    std::string signal = R"({"kind": "file", "path": "three.wav")";
    if (c.loop) signal += std::string(R"(, "loop": )") + c.loop;
    signal += "}";
    // A description parsed from a string has no file beside it, so baseFolder says where three.wav
    // is looked up.
    const auto description = parseJsonObject(R"({"baseFolder": ")" + dir.path().string() +
                                             R"(", "devices": [{"id": 3, "rate": 16000, "signal": )" + signal + "}]}");
    ASSERT_TRUE(description);
    auto system = AudioSystem::fromDescription(*description);
    ASSERT_TRUE(system) << system.error().message;
    DeviceDescription snapshot;
    ASSERT_TRUE((*system)->deviceSnapshot(3, snapshot));
    // The buffer starts at -1, which isn't among the expected values, so a frame that render()
    // leaves unwritten shows up, even where silence is expected.
    std::vector<float> out(6, -1.f);
    float* channels[] = {out.data()};
    // The last argument is the starting frame, here 1 in a file of three frames, so the six frames
    // asked for run past the end.
    snapshot.source->render(channels, 1, 6, 16000, 1);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.heard[i], 1e-3) << signal << " at " << i;
  }
  // A string isn't accepted as the flag. The message must mention loop, so an error about the
  // file, for which no baseFolder is given here, wouldn't pass.
  const auto bad = parseJsonObject(R"({"devices": [{"id": 3, "signal": {"kind": "file", "path": "three.wav", "loop": "once"}}]})");
  ASSERT_TRUE(bad);
  const auto refused = AudioSystem::fromDescription(*bad);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("loop"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace tavrin::platform
