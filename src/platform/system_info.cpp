/*
 * Each lookup tries its sources in order and ends in a fixed fallback or an empty string, so
 * callers get no error to handle. The home folder asks the environment before the password
 * database, while the user name asks the database first.
 */
#include "platform/system_info.h"
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tavrin::platform {
namespace {

// Makes unset and empty look alike. The qualifier is needed because this function hides the outer
// one of the same name.
std::string environmentValue(const char* name) { return platform::environmentValue(name).value_or(""); }

// Copies of the calling user's password entry fields; empty when there is none.
struct PasswordEntry {
  std::string name;
  std::string gecos;
  std::string home;
};

PasswordEntry passwordEntry() {
  PasswordEntry entry;
  // sysconf may answer -1 when there is no fixed limit; 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pwd {};
  struct passwd* found = nullptr;
  // A missing entry returns 0 with a null `found`, so both have to be tested.
  if (getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &found) != 0 || !found) return entry;
  // The fields point into `buffer`, so they are copied before it goes away.
  entry.name = found->pw_name ? found->pw_name : "";
  entry.gecos = found->pw_gecos ? found->pw_gecos : "";
  entry.home = found->pw_dir ? found->pw_dir : "";
  return entry;
}

}  // namespace

std::filesystem::path homeDirectory() {
  std::string home = environmentValue("HOME");
  if (!home.empty()) return home;
  home = passwordEntry().home;
  return home.empty() ? std::filesystem::path("/") : std::filesystem::path(home);
}

std::filesystem::path temporaryDirectory() {
  std::string tmp = environmentValue("TMPDIR");
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  return tmp.empty() ? std::filesystem::path("/tmp") : std::filesystem::path(tmp);
}

std::string userName() {
  std::string name = passwordEntry().name;
  if (name.empty()) name = environmentValue("USER");
  if (name.empty()) name = environmentValue("LOGNAME");
  return name;
}

std::string fullUserName() {
  std::string gecos = passwordEntry().gecos;
  // Without a comma, find gives npos and substr keeps the whole text.
  return gecos.substr(0, gecos.find(','));
}

std::string hostName() {
  char buffer[256] = {};
  // The last byte is held back so the zeroed buffer stays terminated even if the name is cut.
  if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
  return buffer;
}

std::string processName() {
  std::error_code ec;
  // The error code overload keeps an unreadable link from throwing; the C library's short name
  // then answers.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.filename().empty()) return exe.filename().string();
  return program_invocation_short_name ? program_invocation_short_name : "";
}

long processIdentifier() { return static_cast<long>(getpid()); }

}  // namespace tavrin::platform
