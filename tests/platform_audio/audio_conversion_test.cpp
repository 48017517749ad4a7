/*
 * Checks conversion of audio to 16 kHz mono and the writing and reading of audio files. A
 * converter takes one buffer at a time and hands its output to a sink, and flush() delivers what
 * is still held back at the end. The sink's result travels back through convert(), so a failing
 * consumer stops the work. The file tests write through one object, close it and read back through
 * another.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <numbers>

#include "platform/audio/audio_converter.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/signal_source.h"
#include "support/result_checks.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

// Converts `seconds` of a sine in 1024-frame buffers and counts what comes out.
std::int64_t convertedFrames(const AudioFormat& in, const AudioFormat& out, double seconds) {
  auto converter = AudioConverter::make(in, out);
  EXPECT_NE(converter, nullptr);
  // EXPECT_NE doesn't leave the function, and ASSERT_NE can't be used in one that returns a value.
  // The -1 matches no expected length, so the caller's check fails as well.
  if (!converter) return -1;
  SineSource sine(440, 0.5f);
  AudioBuffer buffer(in, 1024);
  std::int64_t produced = 0;
  auto sink = [&](const float* const*, std::size_t n) -> Result<void> {
    produced += std::int64_t(n);
    return success();
  };
  auto total = std::int64_t(in.sampleRate * seconds);
  for (std::int64_t at = 0; at < total; at += 1024) {
    // The last buffer is usually short: one second at 48000 Hz is 46 full buffers and one of 896
    // frames.
    const auto n = std::uint32_t(std::min<std::int64_t>(1024, total - at));
    buffer.setFrameLength(n);
    auto channels = buffer.channelPointers();
    // Passing the running position keeps the sine continuous from one buffer to the next.
    sine.render(channels.data(), in.channelCount, n, in.sampleRate, at);
    EXPECT_TRUE(testing::succeeded(converter->convert(buffer, sink)));
  }
  // A resampler may hold back its last frames until told that the input has ended, so the count is
  // complete only after this.
  EXPECT_TRUE(testing::succeeded(converter->flush(sink)));
  return produced;
}

struct FrameCase {
  double inRate;
  std::uint32_t inChannels;
  double seconds;
  // Both numbers are in output frames at 16000 Hz, not in input frames.
  std::int64_t expected;
  std::int64_t tolerance;
};

class ConversionFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ConversionFrames, OutputLengthMatchesTheDuration) {
  const auto c = GetParam();
  const AudioFormat in{c.inRate, c.inChannels};
  const AudioFormat out{16000, 1};
  EXPECT_NEAR(double(convertedFrames(in, out, c.seconds)), double(c.expected), double(c.tolerance));
}

// The expected length is seconds times 16000, so 95 s gives 1,520,000. The case already at 16000
// Hz allows no deviation, because there is nothing to resample. The long case would show a drift
// that builds up from buffer to buffer.
INSTANTIATE_TEST_SUITE_P(To16kMono, ConversionFrames,
                         ::testing::Values(FrameCase{48000, 2, 1.0, 16000, 32}, FrameCase{44100, 1, 1.0, 16000, 32},
                                           FrameCase{16000, 1, 1.0, 16000, 0}, FrameCase{48000, 1, 95.0, 1520000, 64},
                                           FrameCase{8000, 2, 2.0, 32000, 32}));

TEST(AudioConverter, DownmixAveragesTheChannels) {
  // Input and output share a rate, so only the downmix acts and the samples can be compared
  // exactly. Frame 0 gives (0.5 - 0.5) / 2 = 0 and frame 2 gives (-1 + 0) / 2 = -0.5.
  const AudioFormat in{16000, 2};
  auto converter = AudioConverter::make(in, AudioFormat{16000, 1});
  ASSERT_NE(converter, nullptr);
  AudioBuffer buffer(in, 4);
  buffer.setFrameLength(4);
  const float left[4] = {0.5f, 1.0f, -1.0f, 0.25f};
  const float right[4] = {-0.5f, 1.0f, 0.0f, 0.25f};
  std::copy_n(left, 4, buffer.channel(0));
  std::copy_n(right, 4, buffer.channel(1));
  std::vector<float> got;
  // The sink receives one pointer per channel and a frame count. It may be called more than once,
  // so samples are appended.
  ASSERT_TRUE(testing::succeeded(converter->convert(buffer, [&](const float* const* c, std::size_t n) -> Result<void> {
    got.insert(got.end(), c[0], c[0] + n);
    return success();
  })));
  EXPECT_EQ(got, (std::vector<float>{0.0f, 1.0f, -0.5f, 0.25f}));
}

TEST(AudioConverter, RefusesFormatsItCannotConvert) {
  EXPECT_EQ(AudioConverter::make(AudioFormat{0, 1}, AudioFormat{16000, 1}), nullptr);
  EXPECT_EQ(AudioConverter::make(AudioFormat{48000, 0}, AudioFormat{16000, 1}), nullptr);
  // The first two lack a rate or a channel; this one is refused for its int16 input samples.
  EXPECT_EQ(AudioConverter::make(AudioFormat{48000, 2, CommonFormat::int16}, AudioFormat{16000, 1}), nullptr);
}

TEST(AudioConverter, SinkFailureStopsTheConversion) {
  auto converter = AudioConverter::make(AudioFormat{48000, 1}, AudioFormat{16000, 1});
  AudioBuffer buffer(AudioFormat{48000, 1}, 4096);
  buffer.setFrameLength(4096);
  // convert() must pass on the sink's own error unchanged, so the caller can tell a full disk from
  // a conversion problem.
  const auto converted = converter->convert(buffer, [](const float* const*, std::size_t) -> Result<void> {
    return Error::posix(ENOSPC);
  });
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(converted.error(), Error::posix(ENOSPC));
}

TEST(AudioFile, CafRoundTripKeepsFormatAndLength) {
  testing::TempDir dir;
  const AudioFormat format{48000, 2};
  auto created = AudioFileWriter::create(dir.path() / "take.caf", format);
  ASSERT_TRUE(testing::succeeded(created));
  auto& writer = *created;
  AudioBuffer buffer(format, 1000);
  buffer.setFrameLength(1000);
  // A single marked sample in the second channel shows after reading that neither the channels nor
  // the frames have shifted.
  buffer.channel(1)[10] = 0.25f;
  ASSERT_TRUE(testing::succeeded(writer->write(buffer)));
  // The writer is closed before the file is opened for reading, so the length read back is the
  // final one.
  writer->close();
  auto opened = AudioFileReader::open(dir.path() / "take.caf");
  ASSERT_TRUE(testing::succeeded(opened));
  auto& reader = *opened;
  EXPECT_EQ(reader->processingFormat().sampleRate, 48000);
  EXPECT_EQ(reader->processingFormat().channelCount, 2u);
  EXPECT_EQ(reader->length(), 1000);
  // The buffer has room for 2000 frames, so the 1000 returned by read() comes from the file and
  // not from the capacity.
  AudioBuffer back(reader->processingFormat(), 2000);
  EXPECT_EQ(reader->read(back), 1000u);
  EXPECT_FLOAT_EQ(back.channel(1)[10], 0.25f);
}

TEST(AudioFile, WriterNeverFollowsASymbolicLink) {
  testing::TempDir dir;
  testing::writeFile(dir.path() / "victim", "keep");
  std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "take.caf");
  const auto created = AudioFileWriter::create(dir.path() / "take.caf", AudioFormat{48000, 1});
  ASSERT_FALSE(created.ok());
  // ELOOP is what open() reports when O_NOFOLLOW meets a link. The check of the target's content
  // shows that it wasn't truncated before the refusal.
  EXPECT_EQ(created.error(), Error::posix(ELOOP));
  EXPECT_EQ(testing::readFile(dir.path() / "victim"), "keep");
}

}  // namespace
}  // namespace tavrin::platform
