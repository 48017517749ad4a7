// tavrin-sandbox -p PROFILE COMMAND [ARGUMENTS...]
// Confines itself as the profile says, then execs the command in place so the
// command keeps this process's pid.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "confine.h"
#include "sandbox_profile.h"

namespace {

constexpr int kUsage = 64;
constexpr int kRefused = 65;
constexpr int kUnconfinable = 71;

int fail(int status, const std::string& why) {
  std::fprintf(stderr, "tavrin-sandbox: %s\n", why.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "-p") != 0) {
    return fail(kUsage, "usage: tavrin-sandbox -p PROFILE COMMAND [ARGUMENTS...]");
  }
  auto parsed = tavrin::sandbox::parseSandboxProfile(argv[2]);
  if (!parsed.profile) return fail(kRefused, "profile refused: " + parsed.error);
  if (auto error = tavrin::sandbox::confineProcess(*parsed.profile); !error.empty()) {
    return fail(kUnconfinable, "refusing to run unconfined: " + error);
  }
  char** command = argv + 3;
  if (std::strchr(command[0], '/') != nullptr) {
    execv(command[0], command);
  } else {
    execvp(command[0], command);
  }
  return fail(errno == ENOENT ? 127 : 126, std::string("cannot run ") + command[0] + ": " + std::strerror(errno));
}
