/*
 * Records the state of three configuration files and later puts that state back. The state found
 * at capture decides what restore does: write the old bytes, remove a file that wasn't there, or
 * leave an unreadable one alone. A restore empties the snapshot, so a second call does nothing and
 * answers 0.
 */
#include "models/config_snapshot.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "foundation/safe_file.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

ConfigSnapshot::Entry captureOne(const fs::path& file, DiagnosticsLog* log) {
  ConfigSnapshot::Entry entry{file, ConfigSnapshot::State::absent, {}};
  const auto read = safe_file::readNoFollow(file, ConfigSnapshot::sizeLimit);
  if (read.ok()) {
    entry.state = ConfigSnapshot::State::contents;
    entry.bytes = read.bytes;
    return entry;
  }
  // Only ENOENT proves that the file was missing. Any other failure must not be recorded as
  // absent, or restore would delete a file that existed.
  if (read.status == safe_file::ReadStatus::failed && read.error == ENOENT) return entry;
  entry.state = ConfigSnapshot::State::unreadable;
  if (log) {
    log->log(DiagnosticLevel::warn, "settings", "snapshot-unreadable",
             {{"file", DiagnosticValue::s(file.filename().string())},
              {"error", DiagnosticValue::s(read.error ? std::strerror(read.error) : "not a plain file")}});
  }
  return entry;
}

void logRestoreFailure(DiagnosticsLog& log, const fs::path& file, const std::string& error) {
  log.log(DiagnosticLevel::warn, "settings", "snapshot-restore-failed",
          {{"file", DiagnosticValue::s(file.filename().string())}, {"error", DiagnosticValue::s(error)}});
}

}  // namespace

ConfigSnapshot ConfigSnapshot::capture(const fs::path& setupData, const fs::path& appConfig, DiagnosticsLog* log) {
  ConfigSnapshot snapshot;
  for (const fs::path& file : {setupData / "edition.json", setupData / "engine.json", appConfig}) {
    snapshot.entries_.push_back(captureOne(file, log));
  }
  return snapshot;
}

int ConfigSnapshot::restore(DiagnosticsLog& log) {
  int failures = 0;
  // One failed file doesn't stop the others. A skipped unreadable file isn't counted: one skipped,
  // one failed and one written answer 1.
  for (const auto& entry : entries_) {
    switch (entry.state) {
      case State::unreadable:
        // Never read, so never rewritten or removed.
        log.log(DiagnosticLevel::warn, "settings", "snapshot-restore-skipped",
                {{"file", DiagnosticValue::s(entry.file.filename().string())}});
        break;
      case State::absent: {
        std::error_code error;
        // Removing a file that doesn't exist sets no error, so a file that was never created in
        // the meantime is no failure.
        fs::remove(entry.file, error);
        if (error) {
          logRestoreFailure(log, entry.file, error.message());
          ++failures;
        }
        break;
      }
      case State::contents: {
        const int error = safe_file::replaceAtomically(entry.file, entry.bytes, 0600, ".restore-");
        if (error != 0) {
          logRestoreFailure(log, entry.file, std::strerror(error));
          ++failures;
        }
        break;
      }
    }
  }
  // Emptied even after failures, so a failed file can't be tried again from this snapshot.
  entries_.clear();
  return failures;
}

}  // namespace tavrin
