// Runs the real sandbox tool around Debian's Python and probes what it may do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 4);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd); }
};

std::string sandboxTool() { return std::string(std::getenv("TAVRIN_BUILD_DIR")) + "/tavrin-sandbox"; }

std::string jsonPath(const std::filesystem::path& p) {
  std::string out;
  for (char c : p.string()) out += (c == '/') ? std::string("\\/") : std::string(1, c);
  return out;
}

std::string profileFor(const std::filesystem::path& folder, int port) {
  std::string profile = "(version 1)(allow default)(deny network*)";
  if (port > 0) profile += "(allow network-outbound (remote tcp \"localhost:" + std::to_string(port) + "\"))";
  return profile + "(deny file-write*)(allow file-write* (subpath \"" + jsonPath(folder) +
         "\") (literal \"/dev/null\"))";
}

// Runs the tool with python -c script; returns exit status and standard output
// (standard error too with `errors`). `abiCap` caps the Landlock ABI the tool uses.
std::pair<int, std::string> runPython(const std::string& profile, const std::string& script,
                                      std::string* errors = nullptr, const std::string& abiCap = "") {
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  tavrin::testing::TempDir errorDir;
  const std::string errorFile = (errorDir / "stderr").string();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (errors) {
      const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
    }
    if (!abiCap.empty()) setenv("TAVRIN_SANDBOX_LANDLOCK_ABI", abiCap.c_str(), 1);
    std::string tool = sandboxTool();
    execl(tool.c_str(), tool.c_str(), "-p", profile.c_str(), "/usr/bin/python3", "-c", script.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string output;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(out[0], buf.data(), buf.size())) > 0) output.append(buf.data(), static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (errors) *errors = tavrin::testing::readFile(errorFile);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SandboxConfinement, WritesOnlyInsideItsFolder) {
  tavrin::testing::TempDir inside;
  tavrin::testing::TempDir outside;
  auto [status, out] = runPython(profileFor(inside.path(), 0),
                                 "import os\n"
                                 "open(os.path.join('" + inside.path().string() + "','f'),'w').write('x')\n"
                                 "open('/dev/null','w').write('x')\n"
                                 "try:\n open('" + (outside / "f").string() + "','w'); print('outside-written')\n"
                                 "except PermissionError: print('outside-refused')\n"
                                 "try:\n os.mkdir('" + (outside / "d").string() + "'); print('mkdir-done')\n"
                                 "except PermissionError: print('mkdir-refused')\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "outside-refused\nmkdir-refused\n");
  EXPECT_TRUE(std::filesystem::exists(inside / "f"));
  EXPECT_FALSE(std::filesystem::exists(outside / "f"));
}

TEST(SandboxConfinement, ConnectsOnlyToTheAllowedPortAndSendsNoUdp) {
  tavrin::testing::TempDir folder;
  Listener allowed, other;
  const std::string script =
      "import socket\n"
      "def tcp(p):\n"
      " s=socket.socket()\n"
      " try:\n  s.connect(('127.0.0.1',p)); return 'ok'\n"
      " except PermissionError: return 'refused'\n"
      "def udp():\n"
      " try:\n  socket.socket(socket.AF_INET,socket.SOCK_DGRAM).sendto(b'x',('127.0.0.1',9)); return 'sent'\n"
      " except PermissionError: return 'refused'\n"
      "print(tcp(" + std::to_string(allowed.port) + "), tcp(" + std::to_string(other.port) + "), udp())\n";
  auto [status, out] = runPython(profileFor(folder.path(), allowed.port), script);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "ok refused refused\n");

  auto [status2, out2] = runPython(profileFor(folder.path(), 0), script);
  EXPECT_EQ(status2, 0);
  EXPECT_EQ(out2, "refused refused refused\n");
}

// Kernels before Landlock ABI 4 have no TCP rules: the file rules still hold
// and every IP socket is denied, the allowed port too, which the tool says.
// Without Landlock the tool refuses to run at all.
TEST(SandboxConfinement, OlderLandlockKeepsFileRulesAndDeniesEveryIpSocket) {
  struct Case {
    const char* cap;
    int status;
    std::string output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"3", 0, "outside-refused refused refused\n", "localhost:PORT) is unavailable on this kernel"},
      {"1", 0, "outside-refused refused refused\n", "Landlock ABI 1 has no TCP rules"},
      {"0", 71, "", "refusing to run unconfined: Landlock is not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    tavrin::testing::TempDir inside;
    tavrin::testing::TempDir outside;
    Listener allowed;
    const std::string script =
        "import socket\n"
        "try:\n open('" + (outside / "f").string() + "','w'); w='outside-written'\n"
        "except PermissionError: w='outside-refused'\n"
        "def tcp(p):\n"
        " try:\n  socket.socket().connect(('127.0.0.1',p)); return 'ok'\n"
        " except PermissionError: return 'refused'\n"
        "def udp():\n"
        " try:\n  socket.socket(socket.AF_INET,socket.SOCK_DGRAM).sendto(b'x',('127.0.0.1',9)); return 'sent'\n"
        " except PermissionError: return 'refused'\n"
        "print(w, tcp(" + std::to_string(allowed.port) + "), udp())\n";
    std::string errors;
    auto [status, out] = runPython(profileFor(inside.path(), allowed.port), script, &errors, c.cap);
    EXPECT_EQ(status, c.status) << errors;
    EXPECT_EQ(out, c.output);
    std::string expected = c.error;
    if (auto at = expected.find("PORT"); at != std::string::npos) expected.replace(at, 4, std::to_string(allowed.port));
    EXPECT_NE(errors.find(expected), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(outside / "f"));
  }
}

TEST(SandboxConfinement, RefusesBadProfilesAndKeepsThePid) {
  tavrin::testing::TempDir folder;
  auto [status, out] = runPython("(allow default)", "print('ran')");
  EXPECT_EQ(status, 65);
  EXPECT_EQ(out, "");

  // The command replaces the tool in place: its parent is the test itself.
  auto [status2, out2] = runPython(profileFor(folder.path(), 0), "import os; print(os.getppid())");
  EXPECT_EQ(status2, 0);
  EXPECT_EQ(out2, std::to_string(getpid()) + "\n");
}

}  // namespace
