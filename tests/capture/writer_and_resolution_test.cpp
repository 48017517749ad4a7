/*
 * Runs the two capture writers on generated audio and reads the files they leave, then checks
 * input selection, signal priority and the format wait with made-up inputs. The writer tests
 * follow one path: buffers are appended, the input format may switch, the header is synced now and
 * then, and `finish` completes the file and returns its frame count. Some break that path on
 * purpose, with a full disk, a writer dropped without finishing or a killed process, and check
 * what can still be read. Where bytes must match exactly, the expected data comes from a
 * separately computed reference or from a second writer fed the same samples.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "capture/capture_restart.h"
#include "capture/capture_writer.h"
#include "capture/input_change.h"
#include "capture/input_resolution.h"
#include "capture/pcm16_wav.h"
#include "foundation/errors.h"
#include "platform/audio/audio_converter.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/signal_source.h"
#include "support/result_checks.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using platform::AudioBuffer;
using platform::AudioFormat;

// Reads four little-endian bytes from a WAV header. They are taken as unsigned so that values from
// 0x80 up don't sign-extend, and the top byte is widened before the shift to keep it out of an
// int's sign bit. There is no bounds check: the string must reach past `at + 3`.
std::uint32_t le32(const std::string& s, std::size_t at) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + at;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// Feeds `seconds` of a sine in 1024-frame buffers.
void feedSine(CaptureSink& writer, const AudioFormat& format, double seconds, float amplitude = 0.5f) {
  platform::SineSource sine(440, amplitude);
  AudioBuffer buffer(format, 1024);
  const auto total = std::int64_t(format.sampleRate * seconds);
  for (std::int64_t at = 0; at < total; at += 1024) {
    // The last buffer may be short. One second at 48000 Hz is 46 full buffers, 47104 frames, and a
    // final one of 896.
    const auto n = std::uint32_t(std::min<std::int64_t>(1024, total - at));
    buffer.setFrameLength(n);
    auto channels = buffer.channelPointers();
    sine.render(channels.data(), format.channelCount, n, format.sampleRate, at);
    // Appending has to succeed even for a buffer the writer drops for its format, since tests
    // below also feed formats the writer isn't expecting.
    EXPECT_TRUE(testing::succeeded(writer.append(buffer)));
  }
}

TEST(LongCaptureWriter, StereoSineBecomes16kMonoWavWithAnExactHeader) {
  testing::TempDir dir;
  const AudioFormat input{48000, 2};
  LongCaptureWriter writer(dir.path() / "audio.wav", input);
  feedSine(writer, input, 3.0);
  writer.syncHeader();
  const auto frames = writer.finish().value();
  // Three seconds at 16 kHz is 48000 frames. The margin of 32 leaves room for the resampler's
  // edges.
  EXPECT_NEAR(double(frames), 48000, 32);
  const auto bytes = testing::readFile(dir.path() / "audio.wav");
  // A 44-byte header is followed by two bytes per mono sample. This is an ASSERT because the reads
  // below index into the bytes.
  ASSERT_EQ(bytes.size(), 44u + 2u * std::size_t(frames));
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first eight bytes, so it is 36 plus the data length. Offset
  // 24 holds the sample rate and offset 40 the data length.
  EXPECT_EQ(le32(bytes, 4), 36u + 2u * std::uint32_t(frames));
  EXPECT_EQ(le32(bytes, 24), 16000u);
  EXPECT_EQ(le32(bytes, 40), 2u * std::uint32_t(frames));
  EXPECT_EQ(validateCapturedAudio(dir.path() / "audio.wav", frames).value(), frames);
  struct stat st{};
  ::stat((dir.path() / "audio.wav").c_str(), &st);
  // Only the owner may read or write the recording.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The samples carry the tone: the loudest sample is near 0.5 full scale.
  std::int16_t loudest = 0;
  // Starts 3200 bytes into the data, which is 1600 samples or 0.1 s, so the beginning of the tone
  // plays no part in the peak.
  for (std::size_t at = 44 + 3200; at + 1 < bytes.size(); at += 2) {
    const auto v = std::int16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
    loudest = std::max<std::int16_t>(loudest, std::int16_t(std::abs(v)));
  }
  EXPECT_NEAR(loudest, 16384, 600);
  EXPECT_EQ(writer.finish().value(), frames);  // a second finish changes nothing
}

TEST(LongCaptureWriter, SwitchKeepsOneFileAndDropsLateOldFormatBuffers) {
  testing::TempDir dir;
  const AudioFormat stereo{48000, 2};
  const AudioFormat mono16{16000, 1};
  LongCaptureWriter writer(dir.path() / "audio.wav", stereo);
  feedSine(writer, stereo, 1.0);
  EXPECT_TRUE(testing::succeeded(writer.switchInput(mono16)));
  // Read after the switch, so frames the switch itself may write are not blamed on the late
  // buffers. Had those been converted, half a second would have added about 8000 frames.
  const auto afterSwitch = writer.frameCount();
  feedSine(writer, stereo, 0.5);  // late buffers in the old format
  EXPECT_EQ(writer.frameCount(), afterSwitch);
  feedSine(writer, mono16, 1.0);
  // One second from either format gives 16000 frames each, and the dropped half second adds
  // nothing.
  EXPECT_NEAR(double(writer.finish().value()), 32000, 64);
}

// Three channels that differ, in buffers of an odd size, with a tick now and then.
struct MixedInput {
  static constexpr std::uint32_t frames = 333;
  AudioFormat format{48000, 3};
  platform::SineSource sine{440, 1.2f};  // loud enough to clip
  // Counts frames across buffers, so the sine and the ramp continue from one buffer to the next
  // without a jump.
  std::int64_t at = 0;

  // The output depends on `at` alone, so two objects called equally often give identical samples.
  // The disk tests use this to feed two writers the same take.
  AudioBuffer next() {
    AudioBuffer buffer(format, frames);
    buffer.setFrameLength(frames);
    auto channels = buffer.channelPointers();
    sine.render(channels.data(), format.channelCount, frames, format.sampleRate, at);
    for (std::uint32_t k = 0; k < frames; ++k) {
      channels[1][k] *= -0.37f;
      // A ramp from 0 to 0.06 that repeats after seven frames. As 333 is not a multiple of 7, its
      // phase differs from one buffer to the next.
      channels[2][k] = float((at + k) % 7) * 0.01f;
    }
    at += frames;
    return buffer;
  }
};

TEST(LongCaptureWriter, WavBytesAreTheFrameByFrameDownmixRoundedHalfAwayFromZero) {
  testing::TempDir dir;
  MixedInput input;
  LongCaptureWriter writer(dir.path() / "audio.wav", input.format);
  // The reference: each frame's channels summed in order onto zero and scaled,
  // resampled alone, then each sample rounded by std::round.
  auto reference = platform::AudioConverter::make(AudioFormat{48000, 1}, AudioFormat{16000, 1});
  ASSERT_NE(reference, nullptr);
  std::string expected;
  // Receives the converter's output and appends it as little-endian 16-bit samples. The converter
  // may call it several times or not at all for one buffer, so it appends whatever length it is
  // given.
  const auto collect = [&](const float* const* c, std::size_t n) -> platform::Result<void> {
    for (std::size_t k = 0; k < n; ++k) {
      const float x = c[0][k];
      // Values from 1.0 up become 32767 and those below -1.0 become -32767. In between, 0.25
      // scales to 8191.75 and rounds to 8192. The unsigned type makes the shift below take the
      // plain high byte.
      const auto v = std::uint16_t(x >= 1.0f ? 32767 : std::int16_t(std::round(double(std::max(x, -1.0f)) * 32767.0)));
      expected.push_back(char(v & 0xff));
      expected.push_back(char(v >> 8));
    }
    return platform::success();
  };
  for (int n = 0; n < 600; ++n) {
    const AudioBuffer buffer = input.next();
    ASSERT_TRUE(writer.append(buffer));
    std::vector<float> mix(buffer.frameLength());
    for (std::uint32_t k = 0; k < buffer.frameLength(); ++k) {
      float sum = 0;
      for (std::uint32_t c = 0; c < 3; ++c) sum += buffer.channel(c)[k];
      // Multiplies by the reciprocal instead of dividing by 3. The two can differ in a float's
      // last bit, which could alter a rounded sample in a comparison that is exact.
      mix[k] = sum * (1.0f / 3.0f);
    }
    const float* channels[] = {mix.data()};
    ASSERT_TRUE(reference->convert(channels, mix.size(), collect));
    // Fires at n = 0, 97, 194 and so on up to 582, so the header is synced at varied points of the
    // take, the first time after a single buffer.
    if (n % 97 == 0) {
      // At each tick the file holds exactly what the header counts.
      writer.syncHeader();
      const auto bytes = testing::readFile(dir.path() / "audio.wav");
      ASSERT_EQ(bytes.size(), 44u + 2u * std::size_t(writer.frameCount()));
      EXPECT_EQ(le32(bytes, 40), 2u * std::uint32_t(writer.frameCount()));
    }
  }
  // The resampler still holds the last samples. The writer's `finish` has to push out the same
  // tail, or the lengths below would differ.
  ASSERT_TRUE(reference->flush(collect));
  const auto frames = writer.finish();
  ASSERT_TRUE(frames);
  const auto bytes = testing::readFile(dir.path() / "audio.wav");
  EXPECT_EQ(std::size_t(*frames) * 2, expected.size());
  // Compared through a bool so that a failure doesn't print more than 100 KB of binary data.
  EXPECT_TRUE(bytes.substr(44) == expected);
}

TEST(LongCaptureWriter, AnUnfinishedWriterLeavesEveryCountedSampleInTheFile) {
  testing::TempDir dir;
  MixedInput input;
  std::int64_t counted = 0;
  {
    LongCaptureWriter writer(dir.path() / "audio.wav", input.format);
    for (int n = 0; n < 50; ++n) ASSERT_TRUE(writer.append(input.next()));
    // Read while the writer still exists; the scope then ends without `finish`. The file size
    // below shows that the destructor adds no frames beyond this count.
    counted = writer.frameCount();
  }
  ASSERT_GT(counted, 0);
  EXPECT_EQ(testing::readFile(dir.path() / "audio.wav").size(), 44u + 2u * std::size_t(counted));
  // Repair works the frame count out again from the file and must arrive at the number the writer
  // had counted.
  const auto repaired = repairPCM16WAVHeader(dir.path() / "audio.wav");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(*repaired, counted);
}

// A disk that is full when the take starts, or fills under it: the writer
// takes every buffer all the same, reports the refusal once, keeps the file's
// header counting only what the file holds, and a move to a disk with room
// carries every sample: the moved file is byte for byte what an unbroken
// writer leaves.
TEST(LongCaptureWriter, ADiskThatFillsKeepsTheSamplesWaitingAndAMoveCarriesEveryOne) {
  // Mounting a small disk needs privileges, so the test runs itself again in a namespace. The
  // outer process takes that run's result and stops here; with none of these three outcomes, the
  // body runs in this process.
  const testing::NamespaceRerun rerun = testing::rerunAsNamespaceRoot();
  if (rerun.outcome == testing::NamespaceRerun::Outcome::failed) FAIL() << rerun.output;
  if (rerun.outcome == testing::NamespaceRerun::Outcome::unavailable) GTEST_SKIP() << rerun.output;
  if (rerun.outcome == testing::NamespaceRerun::Outcome::passed) return;
  struct Case {
    const char* name;
    std::size_t leaveFree;
  };
  // 300 buffers of 333 frames at 48 kHz come to about 33300 output frames, or 66600 bytes. That is
  // well over the 24 KB left free, so the second case fills up partway through.
  for (const Case& c : {Case{"full at the start", 0}, Case{"fills under the take", 24 * 1024}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::string problem;
    auto disk = testing::SmallDisk::mount(dir.path() / "disk", 128 * 1024, problem);
    ASSERT_NE(disk, nullptr) << problem;
    disk->fill(c.leaveFree);
    MixedInput input;
    MixedInput same;
    LongCaptureWriter writer(disk->folder() / "audio.wav", input.format);
    LongCaptureWriter unbroken(dir.path() / "unbroken.wav", same.format);
    int refusals = 0;
    for (int n = 0; n < 300; ++n) {
      // A refusal is an error result, yet the samples are kept in memory. The loop goes on
      // appending and `refusals` must end at one, so later appends succeed while the disk is still
      // full.
      if (auto appended = writer.append(input.next()); !appended) {
        ++refusals;
        EXPECT_TRUE(isDiskFull(appended.error())) << appended.error().message;
      }
      ASSERT_TRUE(unbroken.append(same.next()));
      if (n % 50 == 0) writer.syncHeader();
    }
    EXPECT_EQ(refusals, 1);
    ASSERT_TRUE(writer.waitingForRoom());
    // The count includes frames that are still waiting, so it stays level with the writer that had
    // room.
    EXPECT_EQ(writer.frameCount(), unbroken.frameCount());
    const std::string held = testing::readFile(disk->folder() / "audio.wav");
    // A disk that was full from the start may not even have taken the 44 header bytes, and then
    // there is no length field to check.
    if (held.size() >= 44) {
      // Dividing and multiplying by 2 drops an odd trailing byte: a sample cut in half is not
      // counted.
      EXPECT_EQ(le32(held, 40), (held.size() - 44) / 2 * 2) << "the header counts what is not there";
    }

    ASSERT_TRUE(testing::succeeded(writer.moveTo(dir.path() / "moved.wav")));
    EXPECT_FALSE(writer.waitingForRoom());
    EXPECT_EQ(writer.url(), dir.path() / "moved.wav");
    // More audio after the move shows that the writer goes on in the new file, and that the
    // waiting samples were placed ahead of the new ones.
    for (int n = 0; n < 20; ++n) {
      ASSERT_TRUE(writer.append(input.next()));
      ASSERT_TRUE(unbroken.append(same.next()));
    }
    const auto frames = writer.finish();
    ASSERT_TRUE(testing::succeeded(frames));
    EXPECT_EQ(*frames, unbroken.finish().value());
    EXPECT_TRUE(testing::readFile(dir.path() / "moved.wav") == testing::readFile(dir.path() / "unbroken.wav"));
  }
}

// Nowhere to move: finishing still full is the refusal, and the file keeps
// what the disk took, its header counting exactly that; the rest waits, and a
// finish once the disk has room writes every frame.
TEST(LongCaptureWriter, FinishingOnAStillFullDiskIsTheRefusalKeepsWhatTheDiskTookAndALaterFinishWritesTheRest) {
  const testing::NamespaceRerun rerun = testing::rerunAsNamespaceRoot();
  if (rerun.outcome == testing::NamespaceRerun::Outcome::failed) FAIL() << rerun.output;
  if (rerun.outcome == testing::NamespaceRerun::Outcome::unavailable) GTEST_SKIP() << rerun.output;
  if (rerun.outcome == testing::NamespaceRerun::Outcome::passed) return;
  testing::TempDir dir;
  std::string problem;
  auto disk = testing::SmallDisk::mount(dir.path() / "disk", 128 * 1024, problem);
  ASSERT_NE(disk, nullptr) << problem;
  disk->fill(24 * 1024);
  MixedInput input;
  LongCaptureWriter writer(disk->folder() / "audio.wav", input.format);
  // The one refusal is expected here and ignored. What matters in this test is the result of
  // `finish`.
  for (int n = 0; n < 300; ++n) writer.append(input.next()).ignore();
  const auto finished = writer.finish();
  ASSERT_FALSE(finished);
  EXPECT_TRUE(isDiskFull(finished.error()));
  const std::string held = testing::readFile(disk->folder() / "audio.wav");
  ASSERT_GT(held.size(), 44U + 16000U);
  // The failed `finish` still leaves a header that covers the whole samples on disk, so the part
  // that was saved can be played.
  EXPECT_EQ(le32(held, 40), (held.size() - 44) / 2 * 2);
  EXPECT_EQ(repairPCM16WAVHeader(disk->folder() / "audio.wav").value(), std::int64_t(held.size() - 44) / 2);
  // Of roughly 33300 frames the disk took at most about 12000, so around 21000 are still held in
  // memory.
  EXPECT_GT(writer.waitingFrames(), 16000);

  // A second failed attempt must not lose the waiting frames, since the `finish` after `unfill`
  // has to write them all.
  ASSERT_FALSE(writer.finish()) << "finished with no more room";
  disk->unfill();
  const auto again = writer.finish();
  ASSERT_TRUE(testing::succeeded(again));
  EXPECT_EQ(*again, writer.frameCount());
  EXPECT_EQ(writer.waitingFrames(), 0);
  const std::string whole = testing::readFile(disk->folder() / "audio.wav");
  EXPECT_EQ(std::int64_t(whole.size()), 44 + 2 * *again);
  EXPECT_EQ(le32(whole, 40), std::uint32_t(2 * *again));
}

TEST(CaptureWriter, ConvertsAfterSwitchAndDropsUnannouncedShapes) {
  testing::TempDir dir;
  const AudioFormat tap{16000, 1};
  const AudioFormat other{48000, 2};
  CaptureWriter writer(dir.path() / "audio.caf", tap);
  // The writer still expects the tap format, so this second of stereo is dropped without an error
  // and the count stays at 0.
  feedSine(writer, other, 1.0);  // no switch yet: dropped
  EXPECT_EQ(writer.frameCount(), 0);
  feedSine(writer, tap, 1.0);
  EXPECT_TRUE(testing::succeeded(writer.switchInput(other)));
  feedSine(writer, other, 1.0);
  EXPECT_TRUE(testing::succeeded(writer.switchInput(tap)));
  feedSine(writer, tap, 1.0);
  const auto frames = writer.finish().value();
  // The file keeps the tap's 16 kHz throughout. Three accepted seconds, the middle one converted
  // from 48 kHz stereo, make 48000 frames.
  EXPECT_NEAR(double(frames), 48000, 64);
  auto reader = platform::AudioFileReader::open(dir.path() / "audio.caf");
  ASSERT_TRUE(testing::succeeded(reader));
  EXPECT_EQ((*reader)->length(), frames);
  EXPECT_EQ((*reader)->processingFormat().channelCount, 1u);
}

// A take's process killed mid-recording: the file it leaves reads back the
// frames written up to the last header update, never 0.
TEST(CaptureWriter, AKilledRecordingStillReadsBackItsFrames) {
  testing::TempDir dir;
  const auto path = dir.path() / "audio.caf";
  const AudioFormat tap{48000, 2};
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The child plays the process that gets killed. It must leave through `_exit` or the signal,
  // because returning would run the rest of the test program a second time.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    CaptureWriter writer(path, tap);
    platform::SineSource sine(440, 0.5f);
    AudioBuffer buffer(tap, 1024);
    buffer.setFrameLength(1024);
    auto channels = buffer.channelPointers();
    // 94 full buffers are written, 96256 frames in all, because the loop doesn't shorten the last
    // one.
    for (std::int64_t at = 0; at < 2 * 48000; at += 1024) {
      sine.render(channels.data(), tap.channelCount, 1024, tap.sampleRate, at);
      if (!writer.append(buffer)) ::_exit(2);
    }
    const std::int64_t written = writer.frameCount();
    // The count goes out after the last append, so once the parent has read it the child has no
    // more to write.
    if (::write(report[1], &written, sizeof written) != ssize_t(sizeof written)) ::_exit(3);
    // The child stays here until it is killed, so the writer's destructor never runs and cannot
    // tidy up the file.
    for (;;) ::pause();  // still recording when killed
  }
  ::close(report[1]);
  std::int64_t written = 0;
  // Blocks until the child reports. The parent has closed its own write end, so a child that exits
  // early gives end of file here instead of a hang.
  const bool reported = ::read(report[0], &written, sizeof written) == ssize_t(sizeof written);
  ::close(report[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked only after the child has been killed and reaped. A failed ASSERT returns at once and
  // would otherwise leave the child paused.
  ASSERT_TRUE(reported);
  // Death by signal shows that the child was still in its pause loop and had not exited with code
  // 2 or 3.
  ASSERT_TRUE(WIFSIGNALED(status));
  auto reader = platform::AudioFileReader::open(path);
  ASSERT_TRUE(testing::succeeded(reader));
  const std::int64_t length = (*reader)->length();
  EXPECT_LE(length, written);
  // 65536 bytes at 8 bytes a frame is 8192 frames, so of 96256 written at least 88064 must read
  // back.
  EXPECT_GE(length, written - 65536 / 8) << "the header lags the data by at most 64 KB";
  AudioBuffer back((*reader)->processingFormat(), 4096);
  EXPECT_EQ((*reader)->read(back), 4096u);
  float peak = 0;
  for (std::uint32_t k = 0; k < back.frameLength(); ++k) peak = std::max(peak, std::fabs(back.channel(0)[k]));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST(Synthetic, FeedCountsBuffersAndFrames) {
  testing::TempDir dir;
  const AudioFormat format{48000, 1};
  LongCaptureWriter writer(dir.path() / "audio.wav", format);
  std::int64_t position = 0;
  EXPECT_TRUE(testing::succeeded(feedSynthetic(writer, 2.0, position, format)));
  // `position` advances in input frames, 2 s at 48 kHz, while the writer counts 16 kHz output,
  // which gives 32000.
  EXPECT_EQ(position, 96000);
  EXPECT_NEAR(double(writer.finish().value()), 32000, 32);
}

using Src = InputResolution::Source;
// The ids 3, 7 and 9 are what the cases below use for the default device and in `avoid`.
const InputDevice kBuiltIn{3, "BuiltInMic", "MacBook Pro Microphone", true, false};
const InputDevice kBuds{7, "Buds:input", "OnePlus Buds 3", false, true};
const InputDevice kUSB{9, "USB:input", "USB Mic", false, false};

struct ResolveCase {
  const char* name;
  std::string chosen;
  std::vector<InputDevice> devices;
  // Empty means that the system has no default input. The id may also name a device that is not in
  // `devices`.
  std::optional<std::uint32_t> defaultID;
  bool bluetoothRule;
  std::set<std::uint32_t> avoid;
  InputResolution expected;
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, PicksTheExpectedInput) {
  const auto& c = GetParam();
  const auto r = InputResolution::resolve(c.chosen, c.devices, c.defaultID, c.bluetoothRule,
                                          [&](const InputDevice& d) { return c.avoid.count(d.id) > 0; });
  EXPECT_EQ(r, c.expected) << c.name;
}

// With the chosen USB mic gone and Buds as default, the Bluetooth rule picks the built-in mic;
// with the rule off, the default 7 stands. An unlisted default, 42, is passed through without a
// name. An avoided choice gives way to another device, but an avoided built-in mic stays chosen.
// The last expected flag is true in the two cases where the chosen device is not in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resolve,
    ::testing::Values(
        ResolveCase{"chosen", "USB:input", {kBuiltIn, kBuds, kUSB}, 7, true, {}, {"USB:input", 9, "USB Mic", Src::chosen, false}},
        ResolveCase{"chosen unplugged, bluetooth default", "USB:input", {kBuiltIn, kBuds}, 7, true, {},
                    {"BuiltInMic", 3, "MacBook Pro Microphone", Src::builtInOverBluetooth, true}},
        ResolveCase{"rule off", "", {kBuiltIn, kBuds}, 7, false, {}, {"", 7, "OnePlus Buds 3", Src::systemDefault, false}},
        ResolveCase{"default not listed", "", {kBuiltIn}, 42, true, {7}, {"", 42, std::nullopt, Src::systemDefault, false}},
        ResolveCase{"chosen dead this take", "USB:input", {kBuiltIn, kUSB}, 3, false, {9},
                    {"BuiltInMic", 3, "MacBook Pro Microphone", Src::avoided, false}},
        ResolveCase{"avoided built-in stays", "BuiltInMic", {kBuiltIn, kUSB}, 9, false, {3},
                    {"BuiltInMic", 3, "MacBook Pro Microphone", Src::chosen, false}},
        ResolveCase{"no devices", "USB:input", {}, std::nullopt, true, {}, {"", std::nullopt, std::nullopt, Src::systemDefault, true}}));

// When several signals arrive together, one is reported by rank and not by position: `config` wins
// although it comes last in the first list. An empty set falls back to `config`.
TEST(InputChangeDebounce, ReasonPriorityIsIndependentOfArrival) {
  using S = InputSignal;
  EXPECT_EQ(InputChangeDebounce::mainReason({S::list, S::defaultInput, S::config}), S::config);
  EXPECT_EQ(InputChangeDebounce::mainReason({S::list, S::dead}), S::dead);
  EXPECT_EQ(InputChangeDebounce::mainReason({S::engine, S::config}), S::engine);
  EXPECT_EQ(InputChangeDebounce::mainReason({}), S::config);
}

TEST(FormatWait, ErrorFromAStepEndsTheWait) {
  int steps = 0;
  std::optional<platform::Result<int>> done;
  // Up to six tries, 0.15 apart. The wait callback calls `next` at once, so no time passes and
  // `done` is already set when `run` returns.
  FormatWait::run<int>(
      6, 0.15, [](double, std::function<void()> next) { next(); },
      [&](int n) -> std::optional<int> {
        ++steps;
        // An empty return means not ready, try again. The throw on the second try ends the wait
        // with four tries unused, and the exception arrives as an error result with its message
        // unchanged.
        if (n == 2) throw DomainError("VemoInput", 1, "Selected microphone is unavailable; choose another input");
        return std::nullopt;
      },
      [](int) {}, [&](platform::Result<int> r) { done = r; });
  ASSERT_TRUE(done);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(done->error().message, "Selected microphone is unavailable; choose another input");
}

}  // namespace
}  // namespace tavrin
