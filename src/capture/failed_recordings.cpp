/*
 * Keeps the audio of a failed take so that it can be tried again. preserveFailedAudio first looks
 * for a take whose folder already lies in the recovery root (longDictation), then saves the audio
 * into a new folder there (retainFailedCapture), and if that throws falls back to the file where
 * it lies, for this session (keepSessionOnly). keepSessionAtQuit gives such a session recording
 * another try at the store. The helpers report trouble by throwing; the two entry points, both
 * checked to run on the main thread, turn a failed save into a log line.
 */
#include "capture/failed_recordings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "capture/pcm16_wav.h"
#include "capture/recovery_store.h"
#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "foundation/private_root.h"
#include "platform/audio/audio_converter.h"
#include "platform/audio/audio_file.h"
#include "platform/uuid.h"
#include "capture/standard_path.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBlockFrames = 8192;
// The largest gap, in output frames, allowed between the converted length and the length worked
// out from the source.
constexpr std::int64_t kFrameTolerance = 32;

std::optional<std::int64_t> fileSize(const fs::path& path) {
  struct stat info {};
  // lstat does not follow a link, so a link, a folder and a missing path all give no size.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

// write may take fewer bytes than it was given, so the loop moves on by what was taken. EINTR
// means a signal came before any byte was written, and the same range is tried again.
void writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw posixError(errno);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// A new 0600 file that is never reached through a link.
int createPrivateFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw posixError(errno);
  return fd;
}

// Owns one descriptor and closes it on every way out, exceptions included. Copying is deleted
// because two owners would close the same number twice, and by then it could belong to another
// file.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { close(); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close do nothing, so the destructor can follow an explicit close.
    fd_ = -1;
  }

 private:
  int fd_;
};

void copyBytes(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw posixError(errno);
  FileCloser inCloser(in);
  // O_EXCL makes the copy fail if the target name already exists, so whatever stood there must be
  // removed first.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) throw posixError(errno);
  FileCloser outCloser(out);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw posixError(errno);
    }
    if (got == 0) break;
    // A read may return less than the buffer holds, so only the bytes it delivered are written.
    writeAll(out, buffer.data(), static_cast<std::size_t>(got));
  }
}

std::string lowercase(std::string text) {
  // tolower is undefined for negative values, which a plain char can have, hence the unsigned char
  // parameter. ".CAF" becomes ".caf".
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Streams the source through the converter block by block, then reopens the result and checks it
// before returning its frame count. A failure throws and may leave a partial file at the target;
// removing it is up to the caller.
std::int64_t writeCompactRecoveryWAV(const fs::path& from, const fs::path& to) {
  auto opened = platform::AudioFileReader::open(from);
  if (!opened) throw textRulesError(opened.error().message);
  auto& reader = *opened;
  const auto output = platform::AudioFormat::make(platform::CommonFormat::float32, recoveryWAVSampleRate, 1, false);
  auto converter = output ? platform::AudioConverter::make(reader->processingFormat(), *output) : nullptr;
  if (!converter) throw textRulesError("Recovery audio conversion is unavailable for this format");

  const int fd = createPrivateFile(to);
  FileCloser closer(fd);
  // The frame count is not known yet, so a header for 0 frames holds the place and the samples
  // land behind it.
  const auto placeholder = pcm16WAVHeader(0, static_cast<int>(recoveryWAVSampleRate));
  writeAll(fd, placeholder.data(), placeholder.size());

  std::int64_t total = 0;
  std::vector<std::int16_t> samples;
  const platform::AudioConverter::Sink sink = [&](const float* const* channels,
                                                  std::size_t frames) -> platform::Result<void> {
    samples.resize(frames);
    // The output format has one channel, so channel 0 holds all of the converted audio.
    for (std::size_t i = 0; i < frames; ++i) samples[i] = pcm16Sample(channels[0][i]);
    writeAll(fd, samples.data(), frames * sizeof(std::int16_t));
    total += static_cast<std::int64_t>(frames);
    return platform::success();
  };
  platform::AudioBuffer block(reader->processingFormat(), kBlockFrames);
  for (;;) {
    if (reader->read(block) == 0) break;
    if (auto converted = converter->convert(block, sink); !converted) throw textRulesError(converted.error().message);
  }
  // Frames the converter still holds come out through the same sink and add to total, so this must
  // run before the final header is built.
  if (auto flushed = converter->flush(sink); !flushed) throw textRulesError(flushed.error().message);

  const auto header = pcm16WAVHeader(total, static_cast<int>(recoveryWAVSampleRate));
  // pwrite at offset 0 replaces the placeholder and leaves the samples after it alone.
  if (::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) throw posixError(errno);
  closer.close();

  const double sourceRate = reader->processingFormat().sampleRate;
  // The source length scaled to the output rate. A source at three times that rate with 144000
  // frames gives 48000; a total of 47968 passes, 47967 does not.
  const auto expected =
      static_cast<std::int64_t>(std::llround(static_cast<double>(reader->length()) * recoveryWAVSampleRate / sourceRate));
  auto check = platform::AudioFileReader::open(to);
  if (!check) throw textRulesError(check.error().message);
  // The file's own length must equal the frames counted while writing, which ties the header to
  // the samples. An empty result is refused as well.
  const bool good = total > 0 && total == (*check)->length() && std::llabs(total - expected) <= kFrameTolerance &&
                    (*check)->processingFormat().sampleRate == recoveryWAVSampleRate &&
                    (*check)->processingFormat().channelCount == 1;
  if (!good) throw textRulesError("Recovery audio conversion was incomplete");
  return total;
}

// Returns the path of the kept file, or nothing when the audio has no frames, in which case no
// folder has been made. Every other failure throws after the new folder has been cleared away. The
// source file is only read here.
std::optional<fs::path> retainFailedCapture(const fs::path& audio, const fs::path& root,
                                            std::optional<std::int64_t> expectedFrames, platform::WallTime now,
                                            DiagnosticsLog& log, const CompactWriter& convert) {
  if (orThrow(validateCapturedAudio(audio, expectedFrames)) < 1) return std::nullopt;
  // A root that is a link is refused: the caller keeps the take session-only.
  const auto store = orThrow(PrivateRoot::open(root, PrivateRoot::Create::withParents));
  orThrow(store.protect());
  const std::string name = platform::Uuid::random().string();
  orThrow(store.makeFolder(name));
  const fs::path folder = root / name;

  try {
    fs::path kept = folder / "audio.wav";
    try {
      convert(audio, kept);
    } catch (const std::exception& conversion) {
      systemNote("VemoVantle Recovery: compact WAV conversion failed (%s); keeping the original bytes",
                 conversion.what());
      std::error_code ignored;
      // The failed conversion may have left a partial audio.wav. It has to go before the copy,
      // because a .wav source is copied to that same name and copyBytes refuses an existing file.
      fs::remove(kept, ignored);
      kept = folder / ("audio" + lowercase(audio.extension().string()));
      // Only the names the store reads are ever written.
      if (!isAllowedRecoveryAudioName(kept.filename().string())) {
        throw textRulesError("Recovery audio conversion is unavailable for this format");
      }
      copyBytes(audio, kept);
      // The copy is held to the same expected frame count as the source was.
      orThrow(validateCapturedAudio(kept, expectedFrames));
    }
    // The converter is passed in, so the mode is set here whichever way the file was made.
    if (::chmod(kept.c_str(), 0600) != 0) throw posixError(errno);
    makeRoomInRecovery(root, fileSize(kept).value_or(std::numeric_limits<std::int64_t>::max()), audio, now, log);
    RecoveryRecord record{1, formatRecoveryDate(now), kept.filename().string(), std::nullopt};
    // Written last, so a folder gets its record only once the audio is complete and room has been
    // made.
    PrivateLocalFile::write(record.encoded(), folder / recoveryRecordName);
    return kept;
  } catch (...) {
    try {
      removeRecordingFolder(root, folder);
    } catch (const std::exception&) {
      // The error of the failed step is the one that matters.
    }
    // Rethrows the original exception; an error while removing the folder was swallowed above.
    throw;
  }
}

FailedRecordings::FailedRecordings(Context context) : context_(std::move(context)) {}

KeptRecording FailedRecordings::kept(std::string hint, bool folderTaken) {
  KeptRecording result;
  // Compared before the move below, which leaves hint without a dependable value. Any hint other
  // than saved gives saved = false, nextStart included.
  result.saved = hint == failed_hint::saved;
  result.hint = std::move(hint);
  result.folderTaken = folderTaken;
  return result;
}

// The order of the tests matters: a test run, calibration or a running retry returns before any
// file is looked at, and longDictation comes before the copy so that a take already in the store
// is not saved there twice.
KeptRecording FailedRecordings::preserveFailedAudio(const FailedTake& take) {
  mainThread_.check("FailedRecordings");
  const bool testing = context_.testing && context_.testing();
  if (testing || !take.audioURL) return kept(failed_hint::none);
  if (calibrationFolder_) return kept(failed_hint::calibration);
  if (context_.recovery.retrying()) return kept(failed_hint::stillSaved);
  if (auto hint = longDictation(take)) return *hint;

  const fs::path& root = context_.root;
  auto& log = context_.log;
  // A take that never got an input format never made its file: nothing to save.
  std::error_code unseen;
  if (!fs::exists(fs::symlink_status(*take.audioURL, unseen))) {
    log.log(DiagnosticLevel::info, "recovery", "not-kept",
            {{"request", DiagnosticValue::s(take.logID)}, {"reason", DiagnosticValue::s("no-audio")}});
    return kept(failed_hint::none);
  }
  try {
    const auto audio = retainFailedCapture(*take.audioURL, root, take.captureFrames, context_.clock.wallNow(), log,
                                           compactWriter_);
    if (!audio) {
      // A recording without frames holds nothing to try again.
      log.log(DiagnosticLevel::info, "recovery", "not-kept",
              {{"request", DiagnosticValue::s(take.logID)}, {"reason", DiagnosticValue::s("no-frames")}});
      return kept(failed_hint::none);
    }
    context_.recovery.keptInStore(*audio);
    log.log(DiagnosticLevel::info, "recovery", "save",
            {{"id", DiagnosticValue::s(audio->parent_path().filename().string())},
             {"request", DiagnosticValue::s(take.logID)},
             {"store", DiagnosticValue::s("recovery")},
             {"format", DiagnosticValue::s(audio->extension().string().substr(1))},
             {"bytes", DiagnosticValue::i(fileSize(*audio).value_or(0))}});
    return kept(failed_hint::saved);
  } catch (const std::exception& error) {
    log.log(DiagnosticLevel::warn, "recovery", "save-failed",
            {{"request", DiagnosticValue::s(take.logID)}, {"error", DiagnosticValue::s(error.what())}});
  }
  // Reached only when the save threw; the original file is still where the take left it.
  return keepSessionOnly(take);
}

// An empty result means this is not such a take and the caller goes on with the ordinary save.
// Every other result sets folderTaken, failures included.
std::optional<KeptRecording> FailedRecordings::longDictation(const FailedTake& take) {
  const fs::path& root = context_.root;
  const auto& directory = take.directory;
  // Only a direct child of the root counts; both paths are standardized first, so different
  // spellings of one folder still match.
  if (!directory || standardized(directory->parent_path()) != standardized(root)) return std::nullopt;
  const fs::path folder = *directory;
  std::error_code error;
  const bool marked = fs::exists(fs::symlink_status(folder / longCaptureMarkerName, error));
  const bool recorded = fs::exists(fs::symlink_status(folder / recoveryRecordName, error));
  if (!marked && !recorded) return std::nullopt;

  auto& log = context_.log;
  if (marked) {
    try {
      if (!adoptLongCapture_) throw textRulesError("Long capture adoption is unavailable");
      // Adoption runs only while the marker is there; a folder with just a record goes straight to
      // the size check below. An empty result ends with no hint, an exception with nextStart.
      const auto adopted = adoptLongCapture_(folder, root);
      if (!adopted) return kept(failed_hint::none, true);
    } catch (const std::exception& failure) {
      log.log(DiagnosticLevel::warn, "recovery", "save-failed",
              {{"request", DiagnosticValue::s(take.logID)},
               {"error", DiagnosticValue::s(failure.what())},
               {"long", DiagnosticValue::b(true)}});
      return kept(failed_hint::nextStart, true);
    }
  }
  // A record without its audio saves nothing to try again.
  const auto bytes = take.audioURL ? fileSize(*take.audioURL) : std::nullopt;
  if (!bytes) return kept(failed_hint::none, true);
  context_.recovery.keptInStore(*take.audioURL);
  log.log(DiagnosticLevel::info, "recovery", "save",
          {{"id", DiagnosticValue::s(folder.filename().string())},
           {"request", DiagnosticValue::s(take.logID)},
           {"store", DiagnosticValue::s("recovery")},
           {"format", DiagnosticValue::s("wav")},
           {"bytes", DiagnosticValue::i(*bytes)},
           {"long", DiagnosticValue::b(true)}});
  return kept(failed_hint::saved, true);
}

void FailedRecordings::keepSessionAtQuit() {
  mainThread_.check("FailedRecordings");
  const auto audio = context_.recovery.takeSessionFailedAudio();
  if (!audio) return;
  auto& log = context_.log;
  // This value stays when retainFailedCapture throws, and the session folder then stays on disk
  // too.
  std::string store = "next-start";
  try {
    const auto audioKept = retainFailedCapture(*audio, context_.root, std::nullopt, context_.clock.wallNow(), log,
                                               compactWriter_);
    store = audioKept ? "recovery" : "none";
    if (audioKept) context_.recovery.keptInStore(*audioKept);
    std::error_code ignored;
    // Removes the whole folder around the session file, also when the audio had no frames. It must
    // follow the save, which reads from that folder.
    fs::remove_all(audio->parent_path(), ignored);
  } catch (const std::exception& error) {
    log.log(DiagnosticLevel::warn, "recovery", "save-failed",
            {{"request", DiagnosticValue::s("session")}, {"error", DiagnosticValue::s(error.what())}});
  }
  log.log(DiagnosticLevel::info, "recovery", "quit-kept",
          {{"id", DiagnosticValue::s("session")}, {"store", DiagnosticValue::s(store)}});
}

// Needs take.audioURL to be set; preserveFailedAudio has returned earlier when it is not.
KeptRecording FailedRecordings::keepSessionOnly(const FailedTake& take) {
  // Nothing on disk means nothing to offer: no hint, no session recording.
  // A file a full disk left without a single frame holds nothing either.
  const auto bytes = fileSize(*take.audioURL);
  const auto frames = validateCapturedAudio(*take.audioURL, std::nullopt);
  // A file that cannot be validated but has bytes is still offered; one that validates with 0
  // frames is not, even if its header takes up space.
  if (!bytes || (frames && *frames < 1) || (!frames && *bytes == 0)) {
    context_.log.log(DiagnosticLevel::info, "recovery", "not-kept",
                     {{"request", DiagnosticValue::s(take.logID)}, {"reason", DiagnosticValue::s("no-frames")}});
    return kept(failed_hint::none);
  }
  context_.log.log(DiagnosticLevel::warn, "recovery", "save",
                   {{"id", DiagnosticValue::s("session")},
                    {"request", DiagnosticValue::s(take.logID)},
                    {"store", DiagnosticValue::s("session")},
                    {"bytes", DiagnosticValue::i(*bytes)}});
  // keptForSession hands back the path of a recording it replaced. That file is not deleted here,
  // only named in the system log.
  if (const auto replaced = context_.recovery.keptForSession(*take.audioURL)) {
    systemNote("VemoVantle: earlier session-only recording left on disk at %s", replaced->c_str());
  }
  return kept(failed_hint::saved);
}

}  // namespace tavrin
