// A stand-in for the native media helper child, for the parent side's tests.
// What it does is chosen by TAVRIN_STAND_IN_HELPER:
//   hang       sleeps 30 s (ends on SIGTERM)
//   stubborn   ignores SIGTERM and sleeps 30 s (ends only on SIGKILL)
//   flood      a 70 KB reply
//   malformed  a reply that is not JSON; "array" one that is not an object
//   exit:N     {"error":""} and exit status N
//   failed     a failed-script reply with its error code, status 1
//   args       a state reply whose id is the command line it was given
//   perms      a state reply; its folder's and files' modes on standard error
// TAVRIN_STAND_IN_PIDFILE, when set, receives its process id first.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string stateReply(const std::string& id) {
  return "{\"error\":\"\",\"microphoneOpened\":false,\"state\":{\"id\":" + jsonText(id) +
         ",\"playing\":false,\"time\":12.5}}";
}

std::string modeOf(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
  return text;
}

std::string pathOf(int fd) {
  char buffer[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

void sleepLong() {
  for (int i = 0; i < 300; ++i) ::usleep(100'000);
}

}  // namespace

int main(int argc, char** argv) {
  const char* pidFile = std::getenv("TAVRIN_STAND_IN_PIDFILE");
  if (pidFile) std::ofstream(pidFile) << ::getpid() << '\n';
  const char* chosen = std::getenv("TAVRIN_STAND_IN_HELPER");
  const std::string mode = chosen ? chosen : "";

  if (mode == "hang") {
    sleepLong();
    return 0;
  }
  if (mode == "stubborn") {
    std::signal(SIGTERM, SIG_IGN);
    sleepLong();
    return 0;
  }
  if (mode == "flood") {
    std::cerr << "flooded";
    std::cout << "{\"error\":\"\",\"pad\":\"" << std::string(70'000, 'x') << "\"}\n";
    return 0;
  }
  if (mode == "malformed") {
    std::cerr << "broken reply";
    std::cout << "{\"error\": oops\n";
    return 0;
  }
  if (mode == "array") {
    std::cerr << "not an object";
    std::cout << "[1,2,3]\n";
    return 0;
  }
  if (mode.rfind("exit:", 0) == 0) {
    std::cout << "{\"error\":\"\"}\n";
    return std::atoi(mode.c_str() + 5);
  }
  if (mode == "failed") {
    std::cerr << "script failed";
    std::cout << "{\"error\":\"Media control unavailable (-1712): AppleEvent timed out.\",\"errorCode\":-1712,"
                 "\"microphoneOpened\":false}\n";
    return 1;
  }
  if (mode == "args") {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    std::cout << stateReply(line) << '\n';
    return 0;
  }
  if (mode == "perms") {
    const std::string result = pathOf(1);
    const std::string folder = result.substr(0, result.rfind('/'));
    std::cerr << "folder=" << folder << " dir=" << modeOf(folder.c_str()) << " result=" << modeOf(result.c_str())
              << " stderr=" << modeOf(pathOf(2).c_str());
    std::cout << stateReply("track-1") << '\n';
    return 0;
  }
  std::cout << "{\"error\":\"unknown stand-in mode\"}\n";
  return 4;
}
