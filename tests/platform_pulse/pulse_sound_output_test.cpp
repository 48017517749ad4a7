#include "platform/pulse/pulse_sound_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "platform/audio/audio_file.h"
#include "platform/audio/sound_player.h"
#include "platform_pulse/pulse_server.h"
#include "platform_pulse/speaker_recorder.h"
#include "support/temp_dir.h"

namespace tavrin::platform::pulse {
namespace {

using testing::PulseServer;
using testing::SpeakerRecorder;

template <typename Check>
bool waitUntil(Check done, double seconds = 5) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

void rest(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Notes at a steady 0.3 of full scale, one after another (44.1 kHz mono).
std::shared_ptr<SoundOutput::Sound> notes(const std::vector<std::pair<double, double>>& frequencyAndSeconds) {
  auto sound = std::make_shared<SoundOutput::Sound>();
  sound->name = "notes";
  sound->sampleRate = SpeakerRecorder::kRate;
  sound->channels = 1;
  for (const auto& [frequency, seconds] : frequencyAndSeconds) {
    const auto count = static_cast<std::size_t>(seconds * SpeakerRecorder::kRate);
    for (std::size_t i = 0; i < count; ++i) {
      sound->samples.push_back(
          static_cast<float>(0.3 * std::sin(2 * M_PI * frequency * double(i) / SpeakerRecorder::kRate)));
    }
  }
  return sound;
}

std::shared_ptr<SoundOutput::Sound> rising() { return notes({{880, 0.09}, {1320, 0.14}}); }

double peak(const std::vector<std::int16_t>& samples) {
  int loudest = 0;
  for (const auto s : samples) loudest = std::max(loudest, std::abs(int(s)));
  return loudest / 32768.0;
}

class PulseSoundOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << "pulseaudio did not start";
    ASSERT_TRUE(server_.addSpeakers());
    recorder_ = std::make_unique<SpeakerRecorder>(server_, folder_.path() / "speakers.raw");
    ASSERT_GT(recorder_->now(), 0) << "nothing records the speakers";
    auto output = PulseSoundOutput::start(server_.address());
    ASSERT_TRUE(output) << output.error().message;
    output_ = std::move(*output);
  }

  tavrin::testing::TempDir folder_;
  PulseServer server_{folder_.path() / "pulse"};
  std::unique_ptr<SpeakerRecorder> recorder_;
  std::unique_ptr<PulseSoundOutput> output_;
};

// A play is heard on the default sink as soon as it is asked for, whole and
// at the level it was given (volume 1 leaves it as it is), and its stream
// closes once it has played out.
TEST_F(PulseSoundOutputTest, APlayIsHeardAtOnceWholeAndAtItsOwnLevel) {
  ASSERT_TRUE(output_->canPlay());
  rest(0.3);
  const double asked = recorder_->now();
  ASSERT_TRUE(output_->play(rising(), 1.0, 0));
  EXPECT_TRUE(waitUntil([&] { return output_->playing() == 0; })) << "the stream stays open";
  rest(0.3);
  recorder_->stop();
  const auto sounds = recorder_->heard();
  ASSERT_EQ(sounds.size(), 1U);
  EXPECT_EQ(sounds[0].chime, "rising");
  EXPECT_GE(sounds[0].at, asked - 0.05);
  EXPECT_LT(sounds[0].at, asked + 0.25);
  EXPECT_NEAR(sounds[0].seconds, 0.23, 0.04);
  // The server's graph resamples the notes, which rings at their join by up
  // to a tenth of their level: a level off by a step (0.15, 0.6) still fails.
  EXPECT_NEAR(peak(recorder_->samples()), 0.3, 0.045);
}

// A play never waits for the server: it returns while the server is frozen.
// (Nothing heard is measured here: a frozen graph glitches what it records.)
TEST_F(PulseSoundOutputTest, APlayNeverWaitsForTheServer) {
  ASSERT_TRUE(output_->canPlay());
  server_.freeze();
  auto played = std::async(std::launch::async, [&] { return output_->play(rising(), 1.0, 0); });
  const bool returned = played.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  server_.thaw();
  EXPECT_TRUE(returned) << "play waited for the server";
  EXPECT_TRUE(played.get());
  EXPECT_TRUE(waitUntil([&] { return output_->playing() == 0; })) << "the stream stays open";
}

// Half the volume is half the amplitude; a play from a time skips what comes before it.
TEST_F(PulseSoundOutputTest, VolumeAndStartingTimeShapeWhatIsHeard) {
  ASSERT_TRUE(output_->play(notes({{880, 0.2}, {1320, 0.2}}), 0.5, 0.2));
  EXPECT_TRUE(waitUntil([&] { return output_->playing() == 0; }));
  rest(0.3);
  recorder_->stop();
  const auto sounds = recorder_->heard();
  ASSERT_EQ(sounds.size(), 1U);
  EXPECT_NEAR(sounds[0].seconds, 0.2, 0.04);
  EXPECT_NEAR(peak(recorder_->samples()), 0.15, 0.02);
}

TEST_F(PulseSoundOutputTest, AStoppedPlayEndsThere) {
  const auto playback = output_->play(notes({{880, 2.0}}), 1.0, 0);
  ASSERT_TRUE(playback);
  rest(0.3);
  output_->stop(*playback);
  EXPECT_EQ(output_->playing(), 0U);
  rest(0.5);
  recorder_->stop();
  const auto sounds = recorder_->heard();
  ASSERT_EQ(sounds.size(), 1U);
  EXPECT_LT(sounds[0].seconds, 0.6);
}

// While the server is away nothing can play, and a play says so; when it is
// back the output is too, without being made again.
TEST_F(PulseSoundOutputTest, WhileTheServerIsAwayNothingPlaysAndItComesBackWithIt) {
  recorder_.reset();
  server_.stop();
  EXPECT_TRUE(waitUntil([&] { return !output_->canPlay(); }));
  EXPECT_FALSE(output_->play(rising(), 1.0, 0));
  server_.start();
  ASSERT_TRUE(server_.running());
  ASSERT_TRUE(server_.addSpeakers());
  SpeakerRecorder recorder(server_, folder_.path() / "again.raw");
  EXPECT_TRUE(waitUntil([&] { return output_->canPlay(); }));
  ASSERT_TRUE(output_->play(rising(), 1.0, 0));
  EXPECT_TRUE(waitUntil([&] { return output_->playing() == 0; }));
  rest(0.3);
  recorder.stop();
  const auto sounds = recorder.heard();
  ASSERT_EQ(sounds.size(), 1U);
  EXPECT_EQ(sounds[0].chime, "rising");
}

// A player loaded while an output is installed is heard there: decoded from
// its file at load, played from the start, and a pause ends it.
TEST_F(PulseSoundOutputTest, APlayerIsHeardThroughTheInstalledOutput) {
  const auto sound = rising();
  const auto path = folder_.path() / "Chime.wav";
  {
    auto format = AudioFormat::make(CommonFormat::float32, sound->sampleRate, 1, false);
    ASSERT_TRUE(format);
    auto writer = AudioFileWriter::create(path, *format);
    ASSERT_TRUE(writer) << writer.error().message;
    const float* channels[] = {sound->samples.data()};
    ASSERT_TRUE((*writer)->write(channels, sound->samples.size()));
    (*writer)->close();
  }
  SoundOutput::Installation installed(*output_);
  auto player = SoundPlayer::contentsOf(path);
  ASSERT_TRUE(player) << player.error().message;
  EXPECT_NEAR((*player)->duration(), 0.23, 0.001);
  ASSERT_TRUE((*player)->prepareToPlay());
  EXPECT_TRUE((*player)->canPlay());
  ASSERT_TRUE((*player)->play());
  EXPECT_EQ(output_->playing(), 1U);
  EXPECT_TRUE(waitUntil([&] { return output_->playing() == 0; }));
  rest(0.3);
  recorder_->stop();
  const auto sounds = recorder_->heard();
  ASSERT_EQ(sounds.size(), 1U);
  EXPECT_EQ(sounds[0].chime, "rising");
  // Played again and paused at once: its stream is gone with the pause.
  ASSERT_TRUE((*player)->play());
  (*player)->pause();
  EXPECT_EQ(output_->playing(), 0U);
  EXPECT_FALSE((*player)->isPlaying());
}

// A server with nowhere to play (no sink) cannot play a cue; once it has an
// output, it can.
TEST(PulseSoundOutputNoSinkTest, ASoundServerWithoutASinkCannotPlayUntilItHasOne) {
  tavrin::testing::TempDir folder;
  PulseServer server(folder.path());
  ASSERT_TRUE(server.running());
  auto output = PulseSoundOutput::start(server.address());
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_FALSE((*output)->canPlay());
  EXPECT_FALSE((*output)->play(rising(), 1.0, 0));
  ASSERT_TRUE(server.addSpeakers());
  EXPECT_TRUE(waitUntil([&] { return (*output)->canPlay(); }));
  EXPECT_TRUE((*output)->play(rising(), 1.0, 0));
}

TEST(PulseSoundOutputNoServerTest, WithoutAServerItCannotPlayAndSaysSoAtOnce) {
  const auto began = std::chrono::steady_clock::now();
  auto output = PulseSoundOutput::start("unix:/nonexistent/native", 2);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 1.0);
  EXPECT_FALSE((*output)->canPlay());
  EXPECT_FALSE((*output)->play(rising(), 1.0, 0));
}

}  // namespace
}  // namespace tavrin::platform::pulse
