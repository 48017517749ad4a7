#include "text/unreadable_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace tavrin {

namespace {

bool pathExists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string utcStamp(platform::WallTime now) {
  const std::time_t seconds = platform::WallTime::clock::to_time_t(now);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return buffer;
}

}  // namespace

std::filesystem::path unreadableSibling(const std::filesystem::path& file, platform::WallTime now) {
  const std::string base = file.filename().string() + ".unreadable-" + utcStamp(now);
  std::filesystem::path candidate = file.parent_path() / base;
  for (int n = 2; pathExists(candidate) && n < 1000; ++n) {
    candidate = file.parent_path() / (base + "-" + std::to_string(n));
  }
  return candidate;
}

std::optional<std::filesystem::path> moveUnreadableAside(const std::filesystem::path& file,
                                                         std::string_view component, DiagnosticsLog& log,
                                                         platform::WallTime now) {
  if (!pathExists(file)) return std::nullopt;
  const std::filesystem::path aside = unreadableSibling(file, now);
  if (pathExists(aside) || std::rename(file.c_str(), aside.c_str()) != 0) {
    const int error = pathExists(aside) ? EEXIST : errno;
    log.log(DiagnosticLevel::warn, component, "unreadable-keep-failed",
            {{"file", DiagnosticValue::s(file.filename().string())}, {"errno", DiagnosticValue::i(error)}});
    return std::nullopt;
  }
  log.log(DiagnosticLevel::warn, component, "unreadable-kept",
          {{"file", DiagnosticValue::s(file.filename().string())},
           {"kept_as", DiagnosticValue::s(aside.filename().string())}});
  return aside;
}

}  // namespace tavrin
