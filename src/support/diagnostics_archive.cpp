/*
 * Stages a diagnostics bundle in a private temporary folder, checks it for audio and packs it into
 * a zip. The build makes the folders, stage fills them with logs, status, tails and plain texts,
 * and the audio check comes last so that it sees everything staged. A step answers true when it
 * wrote its file, false when it left the source out, and an error when the export must fail. The
 * temporary folder is removed before the result goes back to the caller.
 */
#include "support/diagnostics_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/diagnostics_log.h"
#include "foundation/errors.h"
#include "foundation/process_constants.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "platform/unicode.h"
#include "platform/uuid.h"
#include "support/bundle_text_filter.h"
#include "support/zip_archive_writer.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using platform::Result;

// An opened source file: skipped (missing, a link, not regular) or failed (unreadable).
struct Opened {
  enum class State { ok, skip, failed } state = State::skip;
  // Open only when state is ok; the caller then has to close it.
  int fd = -1;
  std::int64_t size = 0;
  int error = 0;
};

Opened openSource(const fs::path& path) {
  // O_NONBLOCK: a FIFO in the folder must never block the export.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW gives ELOOP for a link, and a socket gives ENXIO; these count as nothing to copy.
    // Other errors, such as EACCES, are kept for the caller.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == ENXIO) return {};
    return {Opened::State::failed, -1, 0, errno};
  }
  struct stat info {};
  // Checked on the descriptor rather than the path, so reads through it concern the file that was
  // checked.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {};
  }
  return {Opened::State::ok, fd, static_cast<std::int64_t>(info.st_size), 0};
}

// Reads from `offset` to the end, at most `limit` bytes.
Result<std::string> readFrom(int fd, std::int64_t offset, std::int64_t limit) {
  std::string bytes;
  char buffer[65536];
  // Each read starts where the bytes so far end, so a short read just goes round again. A file
  // that shrank meanwhile ends the loop at n == 0 with fewer bytes, which is no error.
  while (static_cast<std::int64_t>(bytes.size()) < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, limit - static_cast<std::int64_t>(bytes.size())));
    ssize_t n = ::pread(fd, buffer, want, offset + static_cast<std::int64_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return posixErrorValue(errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The path is redacted because this message can reach the log and the alert.
platform::Error unreadable(const fs::path& path, int error) {
  return makeErrorValue(kTextRulesErrorDomain, "Could not read " + DiagnosticsLog::redact(path.string()) + ": " +
                                                   platform::Error::posix(error).message);
}

Result<bool> writeText(const fs::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return posixErrorValue(errno);
  int failure = 0;
  bool ok = platform::writeAll(fd, text, &failure);
  ::close(fd);
  if (!ok) return posixErrorValue(failure);
  return true;
}

// Keeps empty pieces, also the one after a final newline: "a\nb\n" gives "a", "b" and "". Joining
// the pieces with newlines therefore restores the line structure.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The last 2 MiB of a log file from a line start, each line filtered again.
Result<bool> copyLog(const fs::path& source, const fs::path& logsFolder) {
  std::string name = source.filename().string();
  if (!name.starts_with(DiagnosticsLog::fileName)) return false;
  Opened opened = openSource(source);
  if (opened.state == Opened::State::skip) return false;
  if (opened.state == Opened::State::failed) return unreadable(source, opened.error);
  // A file of 3,000,000 bytes is read from 902,848; one of up to 2,097,152 bytes is read from 0.
  std::int64_t start = std::max<std::int64_t>(0, opened.size - DiagnosticsArchive::maxLogBytes);
  auto bytes = readFrom(opened.fd, start, DiagnosticsArchive::maxLogBytes);
  ::close(opened.fd);
  if (!bytes) return unreadable(source, bytes.error().code);
  std::string text = std::move(*bytes);
  // A start past 0 may fall inside a line, so everything up to the first newline goes. With no
  // newline in the window nothing is kept, and the staged log is empty.
  if (start > 0) {
    std::size_t lineStart = text.find('\n');
    text = lineStart == std::string::npos ? std::string() : text.substr(lineStart + 1);
  }
  std::string out;
  auto pieces = split(platform::repairUtf8(text));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '\n';
    out += BundleTextFilter::logLine(pieces[i]);
  }
  return writeText(logsFolder / name, out);
}

// The snapshot is optional: a missing, unreadable, oversized or rejected one is left out without
// stopping the export. Only a failed write is an error.
Result<bool> copyStatus(const fs::path& dataDirectory, const fs::path& bundle) {
  Opened opened = openSource(dataDirectory / "runtime-status.json");
  if (opened.state != Opened::State::ok) return false;
  if (opened.size > static_cast<std::int64_t>(BundleTextFilter::maxStatusBytes)) {
    ::close(opened.fd);
    return false;
  }
  // One byte past the limit tells a file that grew since fstat.
  auto bytes = readFrom(opened.fd, 0, static_cast<std::int64_t>(BundleTextFilter::maxStatusBytes) + 1);
  ::close(opened.fd);
  if (!bytes) return false;
  auto text = BundleTextFilter::statusText(*bytes);
  if (!text) return false;
  return writeText(bundle / "runtime-status.json", *text);
}

template <typename Filter>
Result<bool> copyTail(const fs::path& source, const fs::path& target, Filter filter) {
  Opened opened = openSource(source);
  if (opened.state != Opened::State::ok) return false;
  ::close(opened.fd);
  auto lines = DiagnosticsLog::workerLines(source, DiagnosticsArchive::maxTailBytes);
  std::size_t first = lines.size() > DiagnosticsArchive::maxTailLines ? lines.size() - DiagnosticsArchive::maxTailLines : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) out += filter(lines[i]) + "\n";
  return writeText(target, out);
}

// Looks at names only, at every depth. A failed start and a failed step both end the walk with
// error set, so the test after the loop catches either.
Result<bool> auditForAudio(const fs::path& bundle) {
  std::error_code error;
  fs::recursive_directory_iterator it(bundle, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (DiagnosticsArchive::isAudioName(it->path().filename())) {
      return makeErrorValue(kTextRulesErrorDomain, DiagnosticsArchive::audioRefusal);
    }
  }
  // A folder that cannot be listed cannot be shown to be free of audio.
  if (error) {
    return makeErrorValue(kTextRulesErrorDomain,
                          "Diagnostics export refused: the bundle folder could not be checked for audio files");
  }
  return true;
}

Result<bool> stage(const DiagnosticsArchiveInputs& inputs, const fs::path& bundle) {
  const fs::path logs = bundle / "logs";
  for (const auto& file : inputs.logFiles) {
    auto copied = copyLog(file, logs);
    if (!copied) return copied;
  }
  // The braced list is built in full, in the order written, before the loop begins. A failed step
  // therefore does not keep the later ones from running; the loop then returns the first error.
  for (auto step : {copyStatus(inputs.dataDirectory, bundle),
                    copyTail(inputs.dataDirectory / "last-error.log", bundle / "last-error.log",
                             [](const std::string& l) { return BundleTextFilter::engineLine(l); }),
                    copyTail(inputs.dataDirectory / "setup.log", bundle / "setup.log",
                             [](const std::string& l) { return BundleTextFilter::setupLine(l); }),
                    writeText(bundle / "system.txt", inputs.systemText),
                    writeText(bundle / "settings.txt", inputs.settingsText),
                    writeText(bundle / "README.txt", inputs.readme)}) {
    if (!step) return step;
  }
  return auditForAudio(bundle);
}

}  // namespace

const char* const DiagnosticsArchive::audioRefusal = "Diagnostics export refused: an audio file was found in the bundle";

// Only the last extension counts, in upper or lower case: "take.WAV" gives "wav" and is refused.
bool DiagnosticsArchive::isAudioName(const fs::path& name) {
  std::string extension = name.extension().string();
  if (extension.empty()) return false;
  std::string lower;
  for (char c : extension.substr(1)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* audio : {"caf", "wav", "aif", "aiff", "m4a", "mp3", "flac", "ogg", "opus"}) {
    if (lower == audio) return true;
  }
  return false;
}

Result<bool> DiagnosticsArchive::build(const DiagnosticsArchiveInputs& inputs, const fs::path& destination) {
  const fs::path root = platform::temporaryDirectory() / ("vemovantle-diagnostics-" + platform::Uuid::random().string());
  const fs::path bundle = root / destination.stem();
  // mkdir makes one level at a time, so parents come first. A root that could not be made does not
  // belong to this build and is left alone.
  for (const fs::path& folder : {root, bundle, bundle / "logs"}) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
      int error = errno;
      std::error_code ignored;
      if (folder != root) fs::remove_all(root, ignored);
      return posixErrorValue(error);
    }
  }
  // Run as a lambda so that each early return still passes the cleanup below.
  auto result = [&]() -> Result<bool> {
    auto staged = stage(inputs, bundle);
    if (!staged) return staged;
    auto bytes = ZipArchiveWriter::pack(bundle);
    if (!bytes) return bytes.error();
    return ZipArchiveWriter::writeExclusive(*bytes, destination);
  }();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return result;
}

Result<bool> buildDiagnosticsArchive(const std::vector<fs::path>& logFiles, const fs::path& dataDirectory,
                                     const std::string& systemText, const std::string& settingsText,
                                     const fs::path& destination) {
  return DiagnosticsArchive::build({logFiles, dataDirectory, systemText, settingsText, processConstants().diagnosticsReadme},
                                   destination);
}

}  // namespace tavrin
