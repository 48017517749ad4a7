/*
 * Exercises the long dictation path on synthetic audio: stored limits, timer labels, the plan that
 * cuts a growing recording into pieces, a simulated 95 s capture, adoption of interrupted captures
 * and input switches in mid-recording. One object runs the groups in a fixed order, and they share
 * a private temporary folder, a throwaway preferences suite and a running pass/fail tally. The
 * live capture comes before the adoption checks because these need its folder as the one to leave
 * alone. Hooks can replace the plan functions; the indicator and adoption checks are skipped when
 * their hooks are empty.
 */
#include "selftest/long_dictation_selftest.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include "capture/capture_unit.h"
#include "capture/capture_writer.h"
#include "capture/failed_recordings.h"
#include "capture/long_capture_adoption.h"
#include "capture/pcm16_wav.h"
#include "capture/recording_limit.h"
#include "capture/recovery_store.h"
#include "foundation/private_local_file.h"
#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_fonts.h"
#include "platform/audio/audio_file.h"
#include "platform/keyboard/key_event.h"
#include "platform/preferences.h"
#include "platform/uuid.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {

namespace fs = std::filesystem;
using platform::AudioFormat;
using platform::CommonFormat;
using platform::Json;

namespace {

constexpr const char* kSuitePrefix = "com.vemo.zavavazarodivu.long-selftest.";
constexpr const char* kMarker = R"({"version":1})";

AudioFormat floatFormat(double rate, std::uint32_t channels = 1) {
  return AudioFormat::make(CommonFormat::float32, rate, channels, false).value();
}

// A set-up step that cannot go on; reported as a failed check.
struct SetupFailure {
  std::string what;
};

// Serves a single run: the tally and folders are not reset, and run() removes the preferences
// suite at its end.
class LongDictationSelftest {
 public:
  explicit LongDictationSelftest(const LongDictationSelftestHooks& hooks)
      : hooks_(hooks),
        out_(hooks.out ? *hooks.out : std::cout),
        suite_(kSuitePrefix + platform::Uuid::random().string()),
        preferences_(suite_) {}

  // The pure checks come first because they need no files. A set-up failure in the capture groups
  // counts as a failed check and skips the rest of those two groups, but the switch checks still
  // run if the folder exists.
  bool run() {
    limitChecks();
    timerChecks();
    indicatorCheck();
    planChecks();
    try {
      makeFolder(folder_, fs::temp_directory_path() / ("vemo-long-selftest-" + platform::Uuid::random().string()));
      fs::permissions(folder_, fs::perms::owner_all);
      liveCapture();
      interruptedCaptures();
    } catch (const SetupFailure& failure) {
      check(false, "set-up: " + failure.what);
    } catch (const std::exception& failure) {
      check(false, std::string("set-up: ") + failure.what());
    }
    try {
      if (!folder_.empty()) switchChecks();
    } catch (const std::exception& failure) {
      check(false, std::string("set-up: ") + failure.what());
    }
    mouseCheck();
    out_ << (failed_ ? "FAIL" : "PASS") << ' ' << count_
         << " long dictation assertions; synthetic audio only, no microphone, no model, no worker" << std::endl;
    std::error_code ignored;
    // folder_ is set after its creation succeeded, so this cannot delete a folder that the run did
    // not make.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
    platform::Preferences::removePersistentDomain(suite_);
    return !failed_;
  }

 private:
  // One failure is enough to fail the run. skip() touches neither the count nor the verdict, so a
  // run with skipped checks can still pass.
  void check(bool outcome, const std::string& name) {
    ++count_;
    if (!outcome) failed_ = true;
    out_ << (outcome ? "PASS " : "FAIL ") << name << std::endl;
  }
  void skip(const std::string& name, const std::string& why) { out_ << "SKIP " << name << " (" << why << ")" << std::endl; }

  std::optional<PlannedPiece> next(std::int64_t total, std::int64_t cursor, std::optional<std::int64_t> last) const {
    return hooks_.next ? hooks_.next(total, cursor, last) : ProgressivePlan::next(total, cursor, last);
  }
  FinalPiece final(std::int64_t total, std::int64_t cursor) const {
    return hooks_.final ? hooks_.final(total, cursor) : ProgressivePlan::final(total, cursor);
  }

  static void makeFolder(fs::path& into, const fs::path& path) {
    std::error_code error;
    // create_directory returns false without an error when the folder already exists, so that case
    // is a failure too. The target is assigned last and keeps its old value if this throws.
    if (!fs::create_directory(path, error) || error) throw SetupFailure{"cannot create " + path.filename().string()};
    into = path;
  }
  static fs::path newFolder(const fs::path& parent) {
    fs::path made;
    makeFolder(made, parent / platform::Uuid::random().string());
    return made;
  }
  static void writeMarker(const fs::path& folder, const std::string& content = kMarker) {
    PrivateLocalFile::write(content, folder / longCaptureMarkerName);
  }

  // ---- Limits, timer and indicator ----

  void limitChecks() {
    const auto stored = [this] { return preferences_.storedInteger(RecordingLimits::preferenceKey); };
    auto limit = RecordingLimits::migrate(preferences_);
    check(limit == RecordingLimit::tenMinutes && stored() == 600, "fresh install defaults to 10 minutes");
    // The first migration stored 600, and a stored limit wins over the old switch. It has to go
    // before the old switch can be tested.
    preferences_.remove(RecordingLimits::preferenceKey);
    preferences_.set(RecordingLimits::legacyKey, Json(true));
    limit = RecordingLimits::migrate(preferences_);
    check(limit == RecordingLimit::twoMinutes && !preferences_.contains(RecordingLimits::legacyKey) && stored() == 120,
          "old experimental long switch on migrates to 2 minutes");
    preferences_.remove(RecordingLimits::preferenceKey);
    preferences_.set(RecordingLimits::legacyKey, Json(false));
    limit = RecordingLimits::migrate(preferences_);
    check(limit == RecordingLimit::tenMinutes && !preferences_.contains(RecordingLimits::legacyKey),
          "old switch off migrates to the 10 minute default");
    preferences_.set(RecordingLimits::preferenceKey, Json(30));
    // On its own this switch would give 2 minutes, so a result of 30 seconds proves that the
    // stored limit took precedence.
    preferences_.set(RecordingLimits::legacyKey, Json(true));
    check(RecordingLimits::migrate(preferences_) == RecordingLimit::thirtySeconds,
          "a chosen limit wins over the old switch");
    // 45 is not one of the four limits, so it gives 10 minutes; 1800 is one and is kept.
    check(RecordingLimits::resolve(Json(45), false) == RecordingLimit::tenMinutes &&
              RecordingLimits::resolve(Json(1800), false) == RecordingLimit::thirtyMinutes,
          "unknown stored limit falls back to the default");
    std::vector<std::string> titles;
    for (const auto limitCase : RecordingLimits::allCases()) titles.push_back(RecordingLimits::title(limitCase));
    check(titles == std::vector<std::string>{"30 seconds", "2 minutes", "10 minutes", "30 minutes"},
          "four limits in order");
  }

  void timerChecks() {
    bool none = true;
    for (const int elapsed : {0, 15, 29, 30, 60}) none = none && !recordingTimerLabel(elapsed, 30);
    check(none, "no timer for the 30 s limit");
    struct Row {
      int elapsed, limit;
      const char* label;
      bool warning;
    };
    // The warning starts when 60 s are left: 539 of 600 leaves 61 and gives none, 540 leaves 60
    // and gives one. Elapsed time past the limit is held at the limit, so 2000 of 1800 reads
    // "30:00".
    const Row rows[] = {{0, 600, "00:00", false},    {65, 600, "01:05", false},    {539, 600, "08:59", false},
                        {540, 600, "09:00", true},   {1799, 1800, "29:59", true}, {2000, 1800, "30:00", true},
                        {61, 120, "01:01", true}};
    bool labels = true;
    bool warnings = true;
    for (const auto& row : rows) {
      const auto label = recordingTimerLabel(row.elapsed, row.limit);
      labels = labels && label && label->first == row.label;
      warnings = warnings && label && label->second == row.warning;
    }
    check(labels, "timer label is mm:ss");
    check(warnings, "1 min left warning in the last minute");
  }

  void indicatorCheck() {
    const std::string name = "compact indicator fits the timer and names it for VoiceOver";
    if (!hooks_.indicatorTimer) return skip(name, "no indicator in this build");
    const IndicatorTimerProbe probe = hooks_.indicatorTimer();
    check(probe.accessibilityValue == "Recording time 09:00" && probe.timerTextWidth < 40, name);
  }

  // ---- The piece plan ----

  void planChecks() {
    bool early = true;
    for (const std::int64_t total : {0, 1, 200000, 399999}) early = early && !next(total, 0, std::nullopt);
    // The 25 s are counted from the cursor, not from the start: 783999 - 384000 = 399999, one
    // sample short.
    early = early && !next(784000 - 1, 384000, std::nullopt);
    check(early, "no piece before 25 s");
    check(next(400000, 0, std::nullopt) == PlannedPiece{0, 400000, 0, false}, "first piece at 25 s, no overlap");
    bool waits = true;
    const std::int64_t tried = 420000;
    // With a declined attempt at 420000 the next one is due at 436000. The loop tries totals up to
    // 435000, and the lines after it test 435999 and 436000 on either side of the edge.
    for (std::int64_t total = tried; total < tried + 16000; total += 1000) waits = waits && !next(total, 0, tried);
    waits = waits && !next(tried + 15999, 0, tried) && next(tried + 16000, 0, tried) && next(tried + 17000, 0, tried);
    check(waits, "after no pause, wait 1 s of audio");
    bool forced = true;
    // Once 480000 samples lie past the cursor, the piece ends exactly there however much more was
    // recorded. For cursor 16000 it runs from 0 to 496000, which is 31 s with the overlap.
    for (const std::int64_t cursor : {16000, 384000, 1000000}) {
      for (const std::int64_t extra : {0, 1, 200000}) {
        forced = forced && next(cursor + 480000 + extra, cursor, std::nullopt) ==
                               PlannedPiece{cursor - 16000, cursor + 480000, 16000, true};
      }
    }
    check(forced, "behind: forced 30 s piece with 1 s overlap");
    // Just 1000 samples, or none, have arrived since the last attempt, far below the usual 1 s
    // wait. The first piece has no overlap because nothing precedes cursor 0.
    check(next(500000, 0, 499000) == PlannedPiece{0, 480000, 0, true} &&
              next(880000, 400000, 879999) == PlannedPiece{384000, 880000, 16000, true},
          "a forced piece never waits");
    bool rest = true;
    // The overlap shrinks near the start so that a piece cannot begin before 0: cursor 5000 gives
    // start 0 and overlap 5000, cursor 16000 gives start 0 and overlap 16000.
    for (const std::int64_t cursor : {0, 5000, 16000, 384000}) {
      rest = rest && final(900000, cursor) == FinalPiece{cursor - std::min<std::int64_t>(cursor, 16000), 900000,
                                                         std::min<std::int64_t>(cursor, 16000)};
    }
    check(rest, "final piece is the rest plus 1 s overlap");
  }

  // ---- A simulated 95 s long capture ----

  struct PieceRecord {
    // "after" is the cursor position once the piece was accepted, not the end of the piece that
    // was cut.
    std::int64_t start, after, overlap;
  };

  // Feeds the writer one second at a time and asks the plan for a piece after each, as a recording
  // would. Attempts alternate: the first for each piece is declined, the retry is accepted and
  // moves the cursor by 24 s. The cursor thus goes 384000, 768000, 1152000, and the 368000 samples
  // left at the end are too few for a fourth piece.
  void liveCapture() {
    makeFolder(live_, folder_ / platform::Uuid::random().string());
    writeMarker(live_);
    const AudioFormat input = floatFormat(48000);
    LongCaptureWriter writer(live_ / "audio.wav", input);
    fs::path worker;
    makeFolder(worker, folder_ / "worker");
    std::int64_t position = 0;
    std::int64_t cursor = 0;
    std::optional<std::int64_t> lastTry;
    std::size_t declined = 0;
    std::vector<PieceRecord> records;
    for (int s = 1; s <= 95; ++s) {
      if (!feedSynthetic(writer, 1.0, position, input)) throw SetupFailure{"feeding synthetic audio failed"};
      if (s % 7 == 0) writer.syncHeader();
      // As the recording tick reads it: batched samples reach the file first.
      const std::int64_t total = writer.flushedFrameCount();
      const auto piece = next(total, cursor, lastTry);
      if (!piece) continue;
      const fs::path file = worker / "piece.wav";
      // The window is cut from a file that is still being written, and the same piece file is
      // reused each time. 496000 samples are the 30 s maximum plus 1 s of overlap.
      if (!writePCM16Window(live_ / "audio.wav", piece->start, piece->end, file)) {
        check(false, "live piece file is a ≤31 s 16 kHz WAV");
        break;
      }
      const auto opened = platform::AudioFileReader::open(file);
      const std::int64_t frames = piece->end - piece->start;
      if (!opened || (*opened)->processingFormat().sampleRate != 16000 || frames > 496000 ||
          (*opened)->length() != frames) {
        check(false, "live piece file is a ≤31 s 16 kHz WAV");
        break;
      }
      const std::int64_t fresh = piece->end - cursor;
      // The two counts are equal until the current piece has been declined once, so each piece is
      // refused a single time. That drives the plan's 1 s wait through lastTry. A piece with 30 s
      // of new audio is not refused.
      if (records.size() == declined && fresh < 480000) {
        ++declined;
        lastTry = piece->end;
        continue;
      }
      // Accepting less than was cut mimics a pause found at 24 s. The audio after it stays beyond
      // the cursor and is offered again in the next piece.
      const std::int64_t advance = fresh >= 480000 ? 480000 : 384000;
      records.push_back({piece->start, cursor + advance, piece->overlap});
      cursor += advance;
      lastTry.reset();
    }
    const auto finished = writer.finish();
    // -1 keeps the later arithmetic defined when finish() failed; the checks test for the failure
    // themselves.
    const std::int64_t h = finished ? *finished : -1;
    std::error_code error;
    const auto size = fs::file_size(live_ / "audio.wav", error);
    // 95 s at 16 kHz are 1520000 samples, with 64 allowed for rounding in the rate conversion. On
    // disk each sample takes 2 bytes after a 44-byte header.
    check(finished && std::llabs(h - 1520000) <= 64 && !error && std::int64_t(size) == 2 * h + 44,
          "95 s at 48 kHz becomes ~95 s of 16 kHz 16-bit PCM on disk");
    const auto validated = validateCapturedAudio(live_ / "audio.wav", h);
    check(validated && *validated == h, "finished header matches the frames written");
    bool chained = records.size() == 3;
    for (std::size_t k = 0; chained && k < records.size(); ++k) {
      // Here each piece brings 384000 new samples. With the overlap, the second must start at
      // 384000 - 16000 = 368000.
      chained = records[k].after - records[k].start - records[k].overlap <= 480000;
      if (k > 0) chained = chained && records[k].start == records[k - 1].after - 16000;
    }
    check(chained, "live pieces chain with 1 s overlap, ≤30 s of new audio each");
    check(finished && h - cursor < 496000, "only the last piece is left at stop");
  }

  // ---- Interrupted captures ----

  std::vector<fs::path> adopt() { return hooks_.adoptInterruptedCaptures(folder_, live_); }

  void interruptedCaptures() {
    const std::string crashed = "a crashed recording becomes a saved recording; the live one is left alone";
    const std::string readable = "the adopted file reads as a WAV with its audio";
    const std::string empty = "an empty interrupted recording is removed";
    const std::string b66 =
        "B66: a marker with no audio, or a file shorter than a WAV header, is removed and not retried at every launch";
    if (!hooks_.adoptInterruptedCaptures || !hooks_.isLongCaptureFolder) {
      for (const auto& name : {crashed, readable, empty, b66}) skip(name, "no adoption of interrupted captures in this build");
    } else {
      adoptionChecks(crashed, readable, empty, b66);
    }
    check(pcm16WAVHeader(10, 16000).size() == 44, "WAV header is 44 bytes");
  }

  // The three scenarios build on each other in one root folder. The adopted recording stays in
  // place, so the later calls, which must return nothing, also show that it is not adopted twice.
  void adoptionChecks(const std::string& crashedName, const std::string& readableName, const std::string& emptyName,
                      const std::string& b66Name) {
    const fs::path crashed = newFolder(folder_);
    writeMarker(crashed);
    {
      const AudioFormat input = floatFormat(48000);
      auto writer = std::make_unique<LongCaptureWriter>(crashed / "audio.wav", input);
      std::int64_t position = 0;
      if (!feedSynthetic(*writer, 3.0, position, input)) throw SetupFailure{"feeding synthetic audio failed"};
    }  // dropped without finish, as a crash leaves it
    {
      std::ofstream out(crashed / "audio.wav", std::ios::binary | std::ios::app);
      out.put(char(0x07));  // half a sample at the end
      if (!out) throw SetupFailure{"cannot write the crashed file"};
    }
    const auto adopted = adopt();
    const auto records = managedRecoveryRecords(folder_, std::chrono::system_clock::now());
    // The recovery list must show the same folder, compared by name, and the folder must no longer
    // count as a long capture.
    check(adopted.size() == 1 && records.size() == 1 && records[0].folder.filename() == crashed.filename() &&
              !hooks_.isLongCaptureFolder(crashed) && fs::exists(live_),
          crashedName);
    bool readableOK = false;
    if (!adopted.empty()) {
      const auto opened = platform::AudioFileReader::open(adopted.front());
      // 3 s make 48000 samples; the lower bound leaves room for audio still buffered when the
      // writer was dropped.
      readableOK = opened && (*opened)->length() > 47000;
    }
    check(readableOK, readableName);

    const fs::path empty = newFolder(folder_);
    writeMarker(empty, "{}");
    {
      // A header announcing zero samples, with nothing after it: a readable WAV that holds no
      // audio.
      const auto header = pcm16WAVHeader(0, 16000);
      std::ofstream out(empty / "audio.wav", std::ios::binary);
      out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    }
    const auto none = adopt();
    check(none.empty() && !fs::exists(empty), emptyName);

    // Two leftovers go through one adoption call: a marker without an audio file, and a file of 4
    // bytes where a header alone needs 44.
    const fs::path bare = newFolder(folder_);
    writeMarker(bare);
    const fs::path shortFile = newFolder(folder_);
    writeMarker(shortFile);
    std::ofstream(shortFile / "audio.wav", std::ios::binary) << "RIFF";
    const auto neither = adopt();
    check(neither.empty() && !fs::exists(bare) && !fs::exists(shortFile) && fs::exists(live_), b66Name);
  }

  // ---- Input switches ----

  // Whole 1024-frame buffers from position 0 until `seconds` of the format were given.
  static void feed(CaptureWriter& writer, const AudioFormat& format, double seconds) {
    const auto wanted = std::int64_t(format.sampleRate * seconds);
    // Rounds up to whole buffers: 2 s at 16 kHz ask for 32000 frames and give 32 buffers, or 32768
    // frames.
    for (std::int64_t given = 0; given < wanted; given += 1024) {
      writer.append(syntheticSpeechBuffer(format, 1024, given)).ignore();
    }
  }

  static std::int64_t readableFrames(const fs::path& file) {
    const auto opened = platform::AudioFileReader::open(file);
    // 0 for an unreadable file, so comparing it with a real frame count fails.
    return opened ? (*opened)->length() : 0;
  }

  void switchChecks() {
    const AudioFormat at16 = floatFormat(16000);
    const AudioFormat at48 = floatFormat(48000);
    {
      LongCaptureWriter writer(folder_ / "switch.wav", at16);
      std::int64_t position = 0;
      feedSynthetic(writer, 2.0, position, at16).ignore();
      const std::int64_t a = writer.frameCount();
      writer.switchInput(at48).ignore();
      // This buffer still has the old format, as if it had been under way during the switch. The
      // count must not move, hence b == a below.
      writer.append(syntheticSpeechBuffer(at16, 1024, position)).ignore();
      const std::int64_t b = writer.frameCount();
      // Positions count frames of the current input, so they restart with the new one. The file's
      // own count goes on: 32000 + 3 × 16000 = 80000.
      position = 0;
      feedSynthetic(writer, 3.0, position, at48).ignore();
      const auto c = writer.finish();
      // When finish() failed, the 0 is a placeholder; the check tests c first and does not use it.
      const auto valid = c ? validateCapturedAudio(folder_ / "switch.wav", *c) : platform::Result<std::int64_t>(0);
      check(std::llabs(a - 32000) <= 64 && b == a && c && std::llabs(*c - 80000) <= 64 && valid && *valid == *c,
            "fallback keeps one long file: 2 s from the buds + 3 s from the Mac mic, late old-format buffer dropped");
    }
    {
      const auto low = TapFormat::from(16000, 1);
      const auto high = TapFormat::from(48000, 1);
      bool ok = low && high;
      if (ok) {
        LongCaptureWriter writer(folder_ / "switch-hw.wav", *low);
        std::int64_t position = 0;
        feedSynthetic(writer, 1.6, position, *low).ignore();
        writer.switchInput(*high).ignore();
        position = 0;
        feedSynthetic(writer, 4.0, position, *high).ignore();
        const auto c = writer.finish();
        const auto valid = c ? validateCapturedAudio(folder_ / "switch-hw.wav", *c) : platform::Result<std::int64_t>(0);
        // 1.6 s and 4 s at 16 kHz are 25600 + 64000 = 89600 samples.
        ok = c && std::llabs(*c - 89600) <= 64 && valid && *valid == *c;
      }
      check(ok, "hardware-derived 16 kHz → 48 kHz mid-take: 1.6 s + 4 s land in one 16 kHz file");
    }
    {
      const auto tap = TapFormat::from(48000, 1);
      bool ok = false;
      if (tap) {
        CaptureWriter writer(folder_ / "keep.caf", *tap);
        ok = writer.format().sampleRate == 48000 && writer.format().channelCount == 1;
        writer.finish().ignore();
      }
      check(ok, "a 30 s take's CAF writer remembers its format so a same-format restart keeps the file");
    }
    {
      const AudioFormat stereo = floatFormat(48000, 2);
      CaptureWriter writer(folder_ / "switch.caf", at16);
      feed(writer, at16, 2.0);
      writer.switchInput(stereo).ignore();
      writer.append(syntheticSpeechBuffer(floatFormat(44100), 1024, 0)).ignore();
      feed(writer, stereo, 3.0);
      // Returning to the first format must work as well, and the file stays at 16 kHz throughout
      // whatever the input is.
      writer.switchInput(at16).ignore();
      feed(writer, at16, 1.0);
      const auto n = writer.finish();
      // The tolerance is wider here because feed() rounds up three times: 32768 + 144384 / 3 +
      // 16384 = 97280 frames, 1280 more than the nominal 96000.
      check(n && std::llabs(*n - 96000) <= 2048 && readableFrames(folder_ / "switch.caf") == *n &&
                writer.format().sampleRate == 16000,
            "a 30 s take keeps one CAF across input switches: 2 s + 3 s (converted from 48 kHz stereo) + 1 s at 16 kHz");
    }
  }

  void mouseCheck() {
    const auto event = platform::KeyEvent::mouse(platform::EventType::leftMouseDown, 0, 0);
    check(DictationShortcuts::safeKeyCode(event) == 0, "mouse events give keyCode 0 (no exception)");
  }

  // Held by reference, so the hooks must outlive the run.
  const LongDictationSelftestHooks& hooks_;
  std::ostream& out_;
  // Declared before preferences_, which is constructed from it; members are initialised in this
  // order.
  std::string suite_;
  platform::Preferences preferences_;
  fs::path folder_;
  fs::path live_;
  int count_ = 0;
  bool failed_ = false;
};

}  // namespace

bool longDictationSelftest() {
  LongDictationSelftestHooks hooks;
  hooks.indicatorTimer = [] {
    DictationIndicatorView view(platform::Rect(0, 0, 96, DictationIndicatorView::designHeight));
    view.setState(DictationIndicatorView::State::recording);
    view.setTimerText(std::string("09:00"));
    view.setTimerWarning(true);
    IndicatorTimerProbe probe;
    probe.accessibilityValue = view.accessibility().value;
    // Measures "30:00", the label at the longest limit, rather than the "09:00" being shown.
    probe.timerTextWidth = IndicatorFonts::width("30:00", IndicatorFonts::timerFont(view.bounds().size.height));
    return probe;
  };
  hooks.adoptInterruptedCaptures = [](const std::filesystem::path& root, const std::filesystem::path& skipping) {
    return adoptInterruptedCaptures(root, skipping);
  };
  hooks.isLongCaptureFolder = [](const std::filesystem::path& folder) { return isLongCaptureFolder(folder); };
  return longDictationSelftest(hooks);
}

bool longDictationSelftest(const LongDictationSelftestHooks& hooks) { return LongDictationSelftest(hooks).run(); }

}  // namespace tavrin
