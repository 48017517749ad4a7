#include "platform/pulse/pulse_microphones.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform_pulse/pulse_server.h"
#include "support/temp_dir.h"

namespace tavrin::platform::pulse {
namespace {

using testing::PulseServer;

// Waits until `done` holds, or half a minute passes: a loaded machine starts
// a sound server slowly, and the client's next try may be seconds away.
template <typename Check>
bool eventually(Check done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::vector<std::string> uids(const AudioSystem& system) {
  std::vector<AudioObjectID> ids;
  std::vector<std::string> result;
  if (system.deviceIDs(ids) != kAudioHardwareNoError) return result;
  for (const auto id : ids) {
    std::string uid;
    if (system.deviceUID(id, uid) == kAudioHardwareNoError) result.push_back(uid);
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::string defaultUID(const AudioSystem& system) {
  AudioObjectID id = 0;
  std::string uid;
  if (system.defaultInputDevice(id) != kAudioHardwareNoError) return {};
  system.deviceUID(id, uid);
  return uid;
}

// The client library keeps its cookie where PULSE_COOKIE says, else it makes
// one in the home: the test's client keeps it in the test's folder.
class ClientCookie {
 public:
  explicit ClientCookie(const std::filesystem::path& file) {
    if (const char* value = std::getenv("PULSE_COOKIE")) before_ = value;
    ::setenv("PULSE_COOKIE", file.c_str(), 1);
  }
  ~ClientCookie() {
    if (before_) {
      ::setenv("PULSE_COOKIE", before_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_COOKIE");
    }
  }
  ClientCookie(const ClientCookie&) = delete;
  ClientCookie& operator=(const ClientCookie&) = delete;

 private:
  std::optional<std::string> before_;
};

class PulseMicrophonesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()) << "pulseaudio did not start"; }

  tavrin::testing::TempDir folder_;
  ClientCookie cookie_{folder_.path() / "client-cookie"};
  PulseServer server_{folder_.path()};
  AudioSystem system_;
};

TEST_F(PulseMicrophonesTest, TheDeviceListFollowsTheServersSources) {
  auto microphones = PulseMicrophones::start(system_, server_.address());
  ASSERT_TRUE(microphones) << microphones.error().message;
  EXPECT_EQ(uids(system_), std::vector<std::string>{"mic"});  // no sink monitors
  EXPECT_EQ(defaultUID(system_), "mic");
  AudioObjectID id = 0;
  ASSERT_EQ(system_.defaultInputDevice(id), kAudioHardwareNoError);
  double rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t transport = 0;
  EXPECT_EQ(system_.nominalSampleRate(id, rate), kAudioHardwareNoError);
  EXPECT_EQ(rate, 16000);
  EXPECT_EQ(system_.inputChannels(id, channels), kAudioHardwareNoError);
  EXPECT_EQ(channels, 1u);
  EXPECT_EQ(system_.transportType(id, transport), kAudioHardwareNoError);
  EXPECT_EQ(transport, kTransportVirtual);

  const std::string second = (folder_.path() / "second.fifo").string();
  ASSERT_EQ(server_.pactl("load-module module-pipe-source source_name=second file=" + second +
                          " format=s16le rate=48000 channels=2"),
            0);
  EXPECT_TRUE(eventually([&] { return uids(system_) == std::vector<std::string>{"mic", "second"}; }));
  ASSERT_EQ(server_.pactl("set-default-source second"), 0);
  EXPECT_TRUE(eventually([&] { return defaultUID(system_) == "second"; }));
  ASSERT_EQ(server_.pactl("unload-module module-pipe-source"), 0);
  EXPECT_TRUE(eventually([&] { return uids(system_).empty(); }));
}

TEST_F(PulseMicrophonesTest, CapturesWhatTheSourceHearsWhileRendered) {
  auto microphones = PulseMicrophones::start(system_, server_.address());
  ASSERT_TRUE(microphones) << microphones.error().message;
  AudioObjectID id = 0;
  ASSERT_EQ(system_.defaultInputDevice(id), kAudioHardwareNoError);
  DeviceDescription device;
  ASSERT_TRUE(system_.deviceSnapshot(id, device));
  ASSERT_TRUE(device.source);

  // A 440 Hz tone fed into the pipe at its own pace while an audio thread renders.
  const int fifo = ::open(server_.fifo().c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  std::vector<std::int16_t> tone(1600);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
  }
  float peak = 0;
  std::vector<float> slice(160);
  float* channels[] = {slice.data()};
  for (int step = 0; step < 100; ++step) {  // two seconds in 20 ms steps
    if (step % 5 == 0) {
      ASSERT_EQ(::write(fifo, tone.data(), tone.size() * 2), static_cast<ssize_t>(tone.size() * 2));
    }
    device.source->render(channels, 1, 320 / 2, 16000, step * 160);
    for (const float s : slice) peak = std::max(peak, std::fabs(s));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fifo);
  EXPECT_GT(peak, 0.1f);
  // A second without renders closes the stream again.
  auto* pulse = dynamic_cast<PulseInputSource*>(device.source.get());
  ASSERT_NE(pulse, nullptr);
  EXPECT_TRUE(pulse->streaming());
  EXPECT_TRUE(eventually([&] { return !pulse->streaming(); })) << "the stream stays open without renders";
}

// A server that restarts: its microphones go with it and the audio system
// hears that the service is away; once it is back the connection comes back
// by itself, with the microphones and the default.
TEST_F(PulseMicrophonesTest, AServerThatRestartsTakesItsMicrophonesAndBringsThemBack) {
  auto microphones = PulseMicrophones::start(system_, server_.address());
  ASSERT_TRUE(microphones) << microphones.error().message;
  ASSERT_FALSE(uids(system_).empty());
  EXPECT_TRUE(system_.serviceRunning());
  ::testing::internal::CaptureStderr();
  server_.stop();
  EXPECT_TRUE(eventually([&] { return uids(system_).empty(); }));
  // The service is said away once the connection's end reaches the main thread, maybe after the devices.
  EXPECT_TRUE(eventually([&] { return !system_.serviceRunning(); }));
  EXPECT_FALSE((*microphones)->connected());
  server_.start();
  ASSERT_TRUE(server_.running());
  EXPECT_TRUE(eventually([&] { return uids(system_) == std::vector<std::string>{"mic"}; }));
  EXPECT_TRUE(eventually([&] { return defaultUID(system_) == "mic"; }));
  EXPECT_TRUE(system_.serviceRunning());
  EXPECT_TRUE((*microphones)->connected());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("tavrin: sound server: the connection closed; its microphones are gone"), std::string::npos)
      << log;
  EXPECT_NE(log.find("tavrin: sound server: back; its microphones are listed again: \"mic\""), std::string::npos)
      << log;
}

// A server killed as a crash is (SIGKILL) and started again without its
// microphone, as a PulseAudio whose pipe source refuses the pipe the killed
// one left: standard error says it came back with none rather than that its
// microphones are listed, and names the one loaded later, which is listed
// and made the default.
TEST_F(PulseMicrophonesTest, AServerBackWithoutAMicrophoneSaysSoAndListsTheOneAddedLater) {
  auto microphones = PulseMicrophones::start(system_, server_.address());
  ASSERT_TRUE(microphones) << microphones.error().message;
  ASSERT_EQ(uids(system_), std::vector<std::string>{"mic"});
  ::testing::internal::CaptureStderr();
  server_.stop();
  EXPECT_TRUE(eventually([&] { return !system_.serviceRunning(); }));
  server_.start(PulseServer::Microphone::none);
  ASSERT_TRUE(server_.running());
  EXPECT_TRUE(eventually([&] { return system_.serviceRunning(); }));
  EXPECT_TRUE(uids(system_).empty());
  ASSERT_TRUE(server_.addMicrophone());
  EXPECT_TRUE(eventually([&] { return uids(system_) == std::vector<std::string>{"mic"}; }));
  EXPECT_TRUE(eventually([&] { return defaultUID(system_) == "mic"; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("tavrin: sound server: back, but with no microphone; a take records once one is added"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("listed again"), std::string::npos) << log;
  EXPECT_NE(log.find("tavrin: sound server: a microphone is there now: \"mic\""), std::string::npos) << log;
}

// No server at start: said at once rather than after the whole wait, and the
// microphones arrive when a server starts later.
TEST_F(PulseMicrophonesTest, NoServerAtStartIsSaidAtOnceAndItsMicrophonesComeWhenOneStarts) {
  server_.stop();
  const auto began = std::chrono::steady_clock::now();
  auto microphones = PulseMicrophones::start(system_, server_.address(), 5);
  ASSERT_TRUE(microphones) << microphones.error().message;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 2.0);
  EXPECT_FALSE((*microphones)->connected());
  EXPECT_FALSE(system_.serviceRunning());
  EXPECT_TRUE(uids(system_).empty());
  server_.start();
  EXPECT_TRUE(eventually([&] { return uids(system_) == std::vector<std::string>{"mic"}; }));
  EXPECT_TRUE(system_.serviceRunning());
}

TEST(PulseConnectionTest, TriesAgainSoonThenLessOften) {
  const std::vector<std::pair<int, double>> cases = {{0, 0.25}, {1, 0.25}, {2, 0.5}, {3, 1.0}, {4, 2.0}, {9, 2.0}};
  for (const auto& [failures, seconds] : cases) {
    EXPECT_DOUBLE_EQ(PulseConnection::retryDelay(failures), seconds) << failures << " failures";
  }
}

TEST(PulseTransportTest, BusPropertiesNameTheTransport) {
  EXPECT_EQ(PulseMicrophones::transportFor("bluetooth", ""), kTransportBluetooth);
  EXPECT_EQ(PulseMicrophones::transportFor("", "bluez"), kTransportBluetooth);
  EXPECT_EQ(PulseMicrophones::transportFor("usb", "alsa"), kTransportUSB);
  EXPECT_EQ(PulseMicrophones::transportFor("pci", "alsa"), kTransportBuiltIn);
  EXPECT_EQ(PulseMicrophones::transportFor("", ""), kTransportVirtual);
}

}  // namespace
}  // namespace tavrin::platform::pulse
