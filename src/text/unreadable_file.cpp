/*
 * Gets unreadable files out of the way by renaming them within their own folder, so their contents
 * are never copied or rewritten. A timestamped name is picked first, then checked again right
 * before the rename. The two entry points for reads share one process-wide set of paths under a
 * mutex, which keeps repeated reads from filling the log with the same report.
 */
#include "text/unreadable_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace tavrin {

namespace {

// lstat looks at the link itself, so a dangling symbolic link counts as present. Any lstat error,
// not just a missing file, counts as absent.
bool pathExists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string utcStamp(platform::WallTime now) {
  const std::time_t seconds = platform::WallTime::clock::to_time_t(now);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char buffer[32];
  // The stamp has 16 characters, such as 20261216T061500Z, and fits the buffer with its
  // terminator. It resolves to whole seconds, so two moves within one second get the same stamp
  // and need the numbered suffix.
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return buffer;
}

}  // namespace

std::filesystem::path unreadableSibling(const std::filesystem::path& file, platform::WallTime now) {
  const std::string base = file.filename().string() + ".unreadable-" + utcStamp(now);
  std::filesystem::path candidate = file.parent_path() / base;
  // If the plain name is taken, n = 2 gives "-2", and so on up to "-999". The loop then ends even
  // if that last name is taken too, so the result is not guaranteed to be free and callers must
  // check it.
  for (int n = 2; pathExists(candidate) && n < 1000; ++n) {
    candidate = file.parent_path() / (base + "-" + std::to_string(n));
  }
  return candidate;
}

std::optional<std::filesystem::path> moveUnreadableAside(const std::filesystem::path& file,
                                                         std::string_view component, DiagnosticsLog& log,
                                                         platform::WallTime now, std::string_view reason) {
  if (!pathExists(file)) return std::nullopt;
  const std::filesystem::path aside = unreadableSibling(file, now);
  DiagnosticFields fields{{"file", DiagnosticValue::s(file.filename().string())}};
  if (!reason.empty()) fields.emplace_back("reason", DiagnosticValue::s(std::string(reason)));
  // rename() silently replaces an existing target, so a taken name has to count as a failure here,
  // before the call, or an earlier kept file would be lost.
  if (pathExists(aside) || std::rename(file.c_str(), aside.c_str()) != 0) {
    const int error = pathExists(aside) ? EEXIST : errno;
    fields.emplace_back("errno", DiagnosticValue::i(error));
    log.log(DiagnosticLevel::warn, component, "unreadable-keep-failed", fields);
    return std::nullopt;
  }
  fields.emplace_back("kept_as", DiagnosticValue::s(aside.filename().string()));
  log.log(DiagnosticLevel::warn, component, "unreadable-kept", fields);
  return aside;
}

namespace {

// Files already reported while they stayed in place, so a take does not repeat them.
struct Reported {
  std::mutex lock;
  std::set<std::string> files;
};

Reported& reported() {
  static auto* once = new Reported();  // never destroyed: late takes may still ask
  return *once;
}

}  // namespace

void setAsideOnRead(const std::filesystem::path& file, std::string_view component, std::string_view reason,
                    DiagnosticsLog& log) {
  Reported& state = reported();
  // Held through the move as well, so two threads that find the same broken file cannot both try
  // to rename it.
  std::lock_guard guard(state.lock);
  if (state.files.contains(file.string())) return;
  // moveUnreadableAside returns nothing both for a missing file and for a failed move; the check
  // in front tells them apart. Only a failed move is remembered, so a new broken file at the same
  // path after a successful move is handled again.
  if (pathExists(file) && !moveUnreadableAside(file, component, log, platform::WallTime::clock::now(), reason)) {
    state.files.insert(file.string());
  }
}

void noteUnusableOnce(const std::filesystem::path& file, std::string_view component, std::string_view reason,
                      DiagnosticsLog& log) {
  Reported& state = reported();
  std::lock_guard guard(state.lock);
  // insert() tests and records in one step. The set is shared with setAsideOnRead, so a path
  // entered by either function is passed over by both.
  if (!state.files.insert(file.string()).second) return;
  log.log(DiagnosticLevel::warn, component, "unusable",
          {{"file", DiagnosticValue::s(file.filename().string())}, {"reason", DiagnosticValue::s(std::string(reason))}});
}

}  // namespace tavrin
