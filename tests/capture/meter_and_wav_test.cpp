/*
 * Checks the level meter, the 16-bit WAV helpers, the recording limit and the meter's self-test
 * against numbers worked out by hand. The meter tests feed frames one at a time with a made-up
 * time stamp, so no device or real clock takes part, and then read the bars and the waveform
 * directly. The WAV tests start with the header and the sample conversion in memory, then use both
 * layouts on files in a temporary folder that goes with the test. The self-test cases read its
 * printed report, and one of them swaps a global width probe that it has to put back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "capture/input_envelope.h"
#include "capture/pcm16_wav.h"
#include "capture/recording_limit.h"
#include "foundation/errors.h"
#include "selftest/meter_selftest.h"
#include "support/result_checks.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// Reads four bytes, lowest first, as WAV stores them. The top byte is widened to unsigned before
// the shift, because a value such as 0xFF moved up 24 bits does not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// At 48 kHz a window is 960 frames, or 20 ms. A full-scale sine has an RMS of about -3 dB, and (-3
// + 55) / 50 is above 1, so the target is capped at 1. Each window closes 80% of the remaining
// gap: 0.8, then 0.8 + 0.2 * 0.8 = 0.96, then 0.992. The newest bar is the last one.
TEST(InputEnvelope, FullScaleSineRisesInThreeWindows) {
  InputEnvelope meter;
  const double rate = 48000;
  for (int k = 0; k < 3 * 960; ++k) {
    const float x = float(std::sin(2 * std::numbers::pi * 1000 * k / rate));
    meter.appendFrame(double(x * x), std::fabs(x), 1, rate, 1.0, x);
  }
  EXPECT_NEAR(meter.bars[12], 0.8f, 1e-5);
  EXPECT_NEAR(meter.bars[13], 0.96f, 1e-5);
  EXPECT_NEAR(meter.bars[14], 0.992f, 1e-5);
}

// The fall has to end at a true zero and not just come close to it, hence the exact comparison.
// From 1 the level is still above zero after 27 windows of 320 frames (20 ms at 16 kHz) and is
// gone after the 28th, 560 ms in all.
TEST(InputEnvelope, SilenceFallsToExactlyZeroAfter28Windows) {
  InputEnvelope meter;
  meter.smoothed = 1;
  for (int w = 0; w < 28; ++w) {
    if (w == 27) {
      EXPECT_GT(meter.smoothed, 0.0f);
    }
    for (int k = 0; k < 320; ++k) meter.appendFrame(0, 0, 1, 16000, 1.0, 0);
  }
  EXPECT_EQ(meter.smoothed, 0.0f);
}

// One full-scale sample among 320 gives an RMS of only about -25 dB, or a target near 0.6. The
// peak counts at 0.35 of its height, about -9.1 dB, which gives a target near 0.92 and, after the
// 80% rise, a bar of about 0.73. The expected value can therefore only come from the peak.
TEST(InputEnvelope, ClickShowsThroughThePeakAndStaleSnapshotClears) {
  InputEnvelope meter;
  for (int k = 0; k < 320; ++k) meter.appendFrame(k == 5 ? 1.0 : 0, k == 5 ? 1.0f : 0, 1, 16000, 2.0, k == 5 ? 1.0f : 0);
  const float target = (20 * std::log10(0.35f) + 55) / 50;
  EXPECT_NEAR(meter.bars.back(), target * 0.8f, 1e-4);
  // The frames were stamped 2.0, and both 2.0 and 2.25 are exact in binary, so this hits the age
  // limit itself without rounding noise.
  EXPECT_NE(meter.snapshot(2.25)[14], 0.0f);  // exactly 0.25 s later: kept
  EXPECT_EQ(meter.snapshot(2.2501)[14], 0.0f);
  EXPECT_EQ(meter.waveform[39], 0.0f);
}

// One second of a steady 0.5 has an RMS of about -6 dB, so the bars settle near (-6 + 55) / 50 =
// 0.98. The waveform follows the signal with its offset taken out, and there nothing is left to
// draw.
TEST(InputEnvelope, ConstantOffsetShowsInBarsButNotInTheWaveform) {
  InputEnvelope meter;
  for (int k = 0; k < 16000; ++k) meter.appendFrame(0.25, 0.5f, 1, 16000, 1.0, 0.5f);
  EXPECT_EQ(meter.waveform[39], 0.0f);  // the DC tracker has absorbed the offset
  EXPECT_GT(meter.bars[14], 0.9f);
}

// The data size is two bytes a frame and the RIFF size is 36 more; both stop at the largest 32-bit
// value instead of wrapping. 2147483648 frames need 4294967296 bytes, one too many, so both fields
// are capped. 2147483630 frames need 4294967260 bytes, which fit, but adding 36 does not, so only
// the RIFF size is capped. A negative count is taken as zero frames.
TEST(Pcm16Wav, HeaderFieldsAndClamps) {
  struct Case {
    std::int64_t frames;
    std::uint32_t riff;
    std::uint32_t data;
  };
  for (const auto& c : {Case{0, 36, 0}, Case{-5, 36, 0}, Case{16000, 32036, 32000},
                        Case{2147483648ll, 4294967295u, 4294967295u}, Case{2147483630ll, 4294967295u, 4294967260u}}) {
    const auto h = pcm16WAVHeader(c.frames, 16000);
    EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(h.data() + 4), c.riff) << c.frames;
    EXPECT_EQ(le32(h.data() + 24), 16000u);
    EXPECT_EQ(le32(h.data() + 28), 32000u);
    EXPECT_EQ(le32(h.data() + 40), c.data) << c.frames;
  }
}

// The scale is 32767 on both sides, so -32768 is never produced. 0.5 * 32767 is 16383.5, and
// halves round away from zero, to 16384 and -16384.
TEST(Pcm16Wav, SampleConversion) {
  EXPECT_EQ(pcm16Sample(1.0f), 32767);
  EXPECT_EQ(pcm16Sample(2.0f), 32767);
  EXPECT_EQ(pcm16Sample(-1.0f), -32767);
  EXPECT_EQ(pcm16Sample(-3.0f), -32767);
  EXPECT_EQ(pcm16Sample(0.5f), 16384);
  EXPECT_EQ(pcm16Sample(-0.5f), -16384);
  // Float files can hold what no microphone gives.
  EXPECT_EQ(pcm16Sample(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(pcm16Sample(std::numeric_limits<float>::infinity()), 32767);
  EXPECT_EQ(pcm16Sample(-std::numeric_limits<float>::infinity()), -32767);
}

// A faster rounding would most likely differ from std::round right at a half step, so each half is
// tried together with the nearest float below and above it.
TEST(Pcm16Wav, SampleRoundingMatchesStdRoundAtEveryHalfStep) {
  const auto reference = [](float x) {
    // This reference cannot take a NaN: the clamp lets it through, and casting it to an integer is
    // undefined. That is why NaN is checked apart, at the end of the test.
    return x >= 1.0f ? std::int16_t(32767) : std::int16_t(std::round(double(std::max(x, -1.0f)) * 32767.0));
  };
  for (int k = -32768; k <= 32767; ++k) {
    const float half = float((k + 0.5) / 32767.0);
    for (float x : {half, std::nextafter(half, -2.0f), std::nextafter(half, 2.0f)}) {
      ASSERT_EQ(pcm16Sample(x), reference(x)) << x;
    }
  }
  // Both zeros, values too small for a normal float, the floats just inside plus and minus one,
  // and one just past minus one.
  for (float x : {0.0f, -0.0f, 1e-40f, -1e-40f, 0.99999994f, -0.99999994f, -1.0000001f}) {
    EXPECT_EQ(pcm16Sample(x), reference(x)) << x;
  }
  EXPECT_EQ(pcm16Sample(std::nanf("")), 0);
}

// Makes small 16 kHz mono recordings in a folder of its own for the tests of whole files.
class WavFiles : public ::testing::Test {
 protected:
  // Each sample holds the low 16 bits of its own frame number, so the first bytes of a copied
  // piece show where in the source it was cut.
  std::filesystem::path wav(const std::string& name, std::int64_t frames) {
    const auto h = pcm16WAVHeader(frames, 16000);
    std::string bytes(h.begin(), h.end());
    for (std::int64_t k = 0; k < frames; ++k) {
      bytes.push_back(char(k & 0xff));
      bytes.push_back(char((k >> 8) & 0xff));
    }
    testing::writeFile(dir.path() / name, bytes);
    return dir.path() / name;
  }
  testing::TempDir dir;
};

// The window is given as a first frame and an end frame that is not included: 16000 to 48000 is
// 32000 frames, or 64000 bytes after the 44-byte header. Equal ends are allowed and give a bare
// header.
TEST_F(WavFiles, WindowCopiesFramesAndRefusesBadRanges) {
  const auto source = wav("long.wav", 60 * 16000);
  ASSERT_TRUE(testing::succeeded(writePCM16Window(source, 16000, 48000, dir.path() / "piece.wav")));
  const auto piece = testing::readFile(dir.path() / "piece.wav");
  ASSERT_EQ(piece.size(), 44u + 64000u);
  EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>(piece.data()) + 40), 64000u);
  EXPECT_EQ(std::uint8_t(piece[44]), std::uint8_t(16000 & 0xff));
  ASSERT_TRUE(testing::succeeded(writePCM16Window(source, 0, 0, dir.path() / "empty.wav")));
  EXPECT_EQ(testing::readFile(dir.path() / "empty.wav").size(), 44u);
  EXPECT_EQ(writePCM16Window(source, -1, 5, dir.path() / "x.wav").error(), textRulesErrorValue("Invalid recording window"));
  EXPECT_EQ(writePCM16Window(source, 5, 4, dir.path() / "x.wav").error(), textRulesErrorValue("Invalid recording window"));
  // One frame past the end is enough for a refusal, and the refusal must not leave a started file
  // behind.
  EXPECT_EQ(writePCM16Window(source, 0, 60 * 16000 + 1, dir.path() / "past.wav").error(),
            textRulesErrorValue("Recording window runs past the recorded audio"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "past.wav"));
}

TEST_F(WavFiles, WindowNeverWritesThroughASymbolicLink) {
  const auto source = wav("long.wav", 100);
  testing::writeFile(dir.path() / "precious", "keep");
  std::filesystem::create_symlink(dir.path() / "precious", dir.path() / "piece.wav");
  // The planted link is removed, never followed, and the piece made anew.
  EXPECT_TRUE(writePCM16Window(source, 0, 10, dir.path() / "piece.wav").ok());
  EXPECT_EQ(testing::readFile(dir.path() / "precious"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "piece.wav"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "piece.wav"), 44u + 20u);
}

// The header counts no frames while 32001 bytes follow it, as after a cut-off write. Repair counts
// whole frames, 32001 / 2 = 16000, and trims the odd byte from the file. Validation then accepts
// 16000 expected frames and refuses 16001.
TEST_F(WavFiles, RepairAndValidate) {
  const auto path = wav("cut.wav", 0);
  testing::writeFile(path, testing::readFile(path) + std::string(32001, '\0'));
  EXPECT_EQ(repairPCM16WAVHeader(path).value(), 16000);
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 32000u);
  EXPECT_EQ(validateCapturedAudio(path, 16000).value(), 16000);
  const auto unfinished = validateCapturedAudio(path, 16001);
  ASSERT_FALSE(unfinished.ok());
  EXPECT_EQ(unfinished.error().domain, "VemoCapture");
  EXPECT_EQ(unfinished.error().message, "Captured audio was not finalized completely");
  // 43 bytes is one short of a header. 44 bytes pass the length check and fail on their content,
  // so the two messages are told apart.
  testing::writeFile(dir.path() / "short.wav", std::string(43, 'x'));
  testing::writeFile(dir.path() / "alien.wav", std::string(44, 'x'));
  for (const auto& [name, message] : {std::pair{"short.wav", "Not a recording: shorter than a WAV header"},
                                      std::pair{"alien.wav", "Not a Tavrin recording"}}) {
    const auto repaired = repairPCM16WAVHeader(dir.path() / name);
    ASSERT_FALSE(repaired.ok()) << name;
    EXPECT_EQ(repaired.error().message, message);
  }
}

// The label appears only for limits above 30 seconds. Its flag turns on when 60 seconds or less
// remain: 540 of 600 leaves 60, 539 leaves 61. Elapsed time is held between zero and the limit, so
// -5 shows 00:00 and 4000 of 1800 shows 30:00.
TEST(RecordingLimit, TimerLabelsAndResolution) {
  using L = std::optional<std::pair<std::string, bool>>;
  EXPECT_EQ(recordingTimerLabel(0, 30), L());
  EXPECT_EQ(recordingTimerLabel(0, 31), L({"00:00", true}));
  EXPECT_EQ(recordingTimerLabel(540, 600), L({"09:00", true}));
  EXPECT_EQ(recordingTimerLabel(539, 600), L({"08:59", false}));
  EXPECT_EQ(recordingTimerLabel(-5, 120), L({"00:00", false}));
  EXPECT_EQ(recordingTimerLabel(4000, 1800), L({"30:00", true}));
  EXPECT_EQ(RecordingLimits::resolve(platform::Json(120), false), RecordingLimit::twoMinutes);
  // A number that is not one of the limits falls back on the old flag: two minutes when it is set,
  // ten when it is not. Text does not count as a number, and a valid stored limit wins over the
  // flag.
  EXPECT_EQ(RecordingLimits::resolve(platform::Json(45), true), RecordingLimit::twoMinutes);
  EXPECT_EQ(RecordingLimits::resolve(platform::Json(45), false), RecordingLimit::tenMinutes);
  EXPECT_EQ(RecordingLimits::resolve(platform::Json("1800"), false), RecordingLimit::tenMinutes);
  EXPECT_EQ(RecordingLimits::resolve(platform::Json(1800), true), RecordingLimit::thirtyMinutes);
}

// The first call turns the old flag into a stored 120 and deletes the flag. The second has only
// the stored value to go by and must give the same answer, so migrating at each start does no
// harm.
TEST(RecordingLimit, MigrateWritesOnceAndDropsLegacyKey) {
  testing::TempDir dir;
  platform::Preferences prefs("com.test.capture", dir.path());
  prefs.set("experimentalLong", true);
  EXPECT_EQ(RecordingLimits::migrate(prefs), RecordingLimit::twoMinutes);
  EXPECT_EQ(prefs.storedInteger("recordingLimit"), 120);
  EXPECT_FALSE(prefs.contains("experimentalLong"));
  EXPECT_EQ(RecordingLimits::migrate(prefs), RecordingLimit::twoMinutes);
}

TEST(MeterSelftest, EveryCheckPassesAndTheReportIsOneSortedLine) {
  std::ostringstream out;
  EXPECT_TRUE(meterSelftest(out)) << out.str();
  const std::string text = out.str();
  // The start and the end of the text are checked separately, since the checks in between may
  // grow. The keys run in alphabetical order and the only line break is the last character.
  EXPECT_EQ(text.rfind("{\"checks\":{", 0), 0u);
  EXPECT_NE(text.find("\"microphoneOpened\":false,\"passed\":true}\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(MeterSelftest, AWrongIndicatorWidthFailsItsCheck) {
  // The warning form comes out just 10 wider than the plain one, which is too little for the check
  // on the glyph's space.
  setIndicatorWidthProbe([](const std::string&, bool warning) { return warning ? 110.0 : 100.0; });
  std::ostringstream out;
  EXPECT_FALSE(meterSelftest(out));
  EXPECT_NE(out.str().find("\"warning_pill_has_glyph_slot\":false"), std::string::npos);
  // The probe outlives the test, so leaving it set would make a later self-test in the same
  // process fail.
  setIndicatorWidthProbe(nullptr);
}

}  // namespace
}  // namespace tavrin
