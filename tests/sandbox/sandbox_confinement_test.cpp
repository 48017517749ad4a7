// Runs the real sandbox tool around Debian's Python and probes what it may do:
// the earlier ways out (files, unix sockets, signals, the model port).
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sandbox_tool_run.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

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

// The tool on the kernel's own Landlock, as the test's user, with namespaces.
std::pair<int, std::string> runPython(const std::string& profile, const std::string& script,
                                      std::string* errors = nullptr, const char* abiCap = "") {
  return runPython(Road{abiCap}, profile, script, errors);
}

// Outside its folder a write is refused by Landlock or, where the rest of the
// system is mounted read-only, by the mount.
TEST(SandboxConfinement, WritesOnlyInsideItsFolder) {
  TempDir inside;
  TempDir outside;
  auto [status, out] = runPython(profileFor(inside.path(), 0),
                                 "import os\n"
                                 "open(os.path.join('" + inside.path().string() + "','f'),'w').write('x')\n"
                                 "open('/dev/null','w').write('x')\n"
                                 "try:\n open('" + (outside / "f").string() + "','w'); print('outside-written')\n"
                                 "except OSError: print('outside-refused')\n"
                                 "try:\n os.mkdir('" + (outside / "d").string() + "'); print('mkdir-done')\n"
                                 "except OSError: print('mkdir-refused')\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "outside-refused\nmkdir-refused\n");
  EXPECT_TRUE(std::filesystem::exists(inside / "f"));
  EXPECT_FALSE(std::filesystem::exists(outside / "f"));
}

TEST(SandboxConfinement, ConnectsOnlyToTheAllowedPortAndSendsNoUdp) {
  TempDir folder;
  Listener allowed, other;
  const std::string script =
      "import socket\n"
      "def tcp(p):\n"
      " try:\n  socket.socket().connect(('127.0.0.1',p)); return 'ok'\n"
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
    TempDir inside;
    TempDir outside;
    Listener allowed;
    const std::string script =
        "import socket\n"
        "try:\n open('" + (outside / "f").string() + "','w'); w='outside-written'\n"
        "except OSError: w='outside-refused'\n"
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

// The pid the application started stays as the worker's supervisor: it leads
// its own process group (which the application signals), the worker runs in a
// session of its own, and the tool exits as the worker did.
TEST(SandboxConfinement, RefusesBadProfilesAndStaysAsTheSupervisor) {
  TempDir folder;
  auto [status, out] = runPython("(allow default)", "print('ran')");
  EXPECT_EQ(status, 65);
  EXPECT_EQ(out, "");

  TempDir errorDir;
  ToolRun run = startTool(Road{}, profileFor(folder.path(), 0),
                          "import os, sys\n"
                          "print(os.getsid(0) == os.getpid(), os.getpgid(0) == os.getpid(), flush=True)\n"
                          "sys.stdin.read()\n"
                          "sys.exit(3)\n",
                          errorDir / "stderr");
  // Still running: the tool leads its own group; the worker leads a session of its own.
  EXPECT_EQ(readLine(run), "True True");
  EXPECT_EQ(getpgid(run.pid), run.pid);
  auto [status2, out2] = finishTool(run);
  EXPECT_EQ(status2, 3) << readFile(errorDir / "stderr");
}

// ---- The worker's sandbox as the application builds it ----

int listenUnix(const std::string& address, socklen_t length) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, address.data(), address.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path)) + length) != 0 ||
      listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A process outside the sandbox, of the same user as the sandboxed one.
pid_t startVictim(Privilege privilege) {
  const pid_t pid = fork();
  if (pid == 0) {
    become(privilege);
    for (;;) pause();
  }
  return pid;
}

// Without Landlock's signal scope and without namespaces nothing keeps the
// worker's signals in: that road is shown for what it is.
TEST(WorkerSandbox, ReachesNoUnixSocketAndSignalsNoProcessOutsideItsTree) {
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    TempDir sockets;
    openUp(folder.path());
    openUp(sockets.path());
    const std::string path = (sockets / "bus").string();
    const int pathListener = listenUnix(path, static_cast<socklen_t>(path.size()));
    ASSERT_GE(pathListener, 0);
    chmod(path.c_str(), 0777);
    const std::string abstractName = "tavrin-test-abstract-" + std::to_string(getpid());
    const int abstractListener = listenUnix(std::string(1, '\0') + abstractName,
                                            static_cast<socklen_t>(abstractName.size() + 1));
    ASSERT_GE(abstractListener, 0);
    const pid_t victim = startVictim(road.privilege);

    const std::string script =
        "import os, signal, socket\n"
        "def attempt(f):\n"
        " try:\n  f(); return 'ok'\n"
        " except (PermissionError, ProcessLookupError): return 'refused'\n"
        " except OSError as e: return 'error-%d' % e.errno\n"
        "def unix(address):\n"
        " s = socket.socket(socket.AF_UNIX); s.connect(address)\n"
        "print(attempt(lambda: unix('" + path + "')), attempt(lambda: unix('\\0" + abstractName + "')),\n"
        "      attempt(socket.socketpair), attempt(lambda: os.kill(" + std::to_string(victim) + ", signal.SIGTERM)),\n"
        "      attempt(lambda: os.kill(os.getpid(), 0)))\n";
    std::string errors;
    auto [status, out] = runPython(road, workerProfile(folder.path(), 0), script, &errors);
    EXPECT_EQ(status, 0) << errors;
    const std::string victimSignalled = road.signalsContained() ? "refused" : "ok";
    EXPECT_EQ(out, "refused refused refused " + victimSignalled + " ok\n") << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(0));
    if (road.signalsContained()) {
      EXPECT_EQ(waitpid(victim, nullptr, WNOHANG), 0) << "the process outside was signalled";
    }
    kill(victim, SIGKILL);
    waitpid(victim, nullptr, 0);
    close(pathListener);
    close(abstractListener);
  }
}

// An IPv4 address of this machine off the loopback interface.
std::optional<std::string> nonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    found = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  }
  freeifaddrs(list);
  return found;
}

// True once no process's command line holds `piece` (the relay keeps the tool's).
bool goneWithin(const std::string& piece, double seconds) {
  for (int round = 0; round < seconds * 20; ++round) {
    if (processesHolding(piece) == 0) return true;
    usleep(50000);
  }
  return false;
}

// Before Landlock ABI 4 the port is unavailable; without namespaces Landlock's
// port rule holds on any address.
TEST(WorkerSandbox, ModelPortReachesThisMachinesLoopbackOnly) {
  const auto outside = nonLoopbackAddress();
  if (!outside) GTEST_SKIP() << "this machine has no address off the loopback interface";
  ModelServer server(INADDR_ANY);
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    openUp(folder.path());
    const std::string script =
        "import socket\n"
        "def fetch(host):\n"
        " try:\n"
        "  with socket.create_connection((host, " + std::to_string(server.port) + "), timeout=10) as s:\n"
        "   return s.recv(16).decode() or 'empty'\n"
        " except PermissionError: return 'refused'\n"
        " except OSError: return 'unreachable'\n"
        "print(fetch('127.0.0.1'), fetch('" + *outside + "'))\n";
    std::string errors;
    auto [status, out] = runPython(road, workerProfile(folder.path(), server.port), script, &errors);
    EXPECT_EQ(status, 0) << errors;
    const std::string expected = road.abi() < 4 ? "refused refused" : road.spaces() ? "model unreachable" : "model model";
    EXPECT_EQ(out, expected + "\n") << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(server.port));
    EXPECT_TRUE(goneWithin("localhost:" + std::to_string(server.port), 5)) << "the relay outlived the worker";
  }
}

}  // namespace
}  // namespace tavrin::testing
