// Runs the real sandbox tool around Debian's Python and probes what it may do.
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
#include <thread>
#include <vector>

#include "engine/worker_protocol.h"
#include "support/temp_dir.h"

namespace {

// A TCP socket listening on a free port of one IPv4 address (loopback unless told).
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(in_addr_t address = INADDR_LOOPBACK) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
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

enum class Privilege { asTest, nobody };
constexpr uid_t kNobody = 65534;

// Drops to nobody when the test runs as root (no effect otherwise), so the
// tool takes the unprivileged road: namespaces only through a user namespace.
void become(Privilege privilege) {
  if (privilege != Privilege::nobody || geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
}

// Runs the tool with python -c script; returns exit status and standard output
// (standard error too with `errors`). `abiCap` caps the Landlock ABI the tool uses.
std::pair<int, std::string> runPython(const std::string& profile, const std::string& script,
                                      std::string* errors = nullptr, const std::string& abiCap = "",
                                      Privilege privilege = Privilege::asTest) {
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
    become(privilege);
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

// ---- The worker's sandbox as the application builds it ----

int kernelAbi() {
  const long abi = syscall(444, nullptr, 0, 1u);  // landlock_create_ruleset, version query
  return abi > 0 ? static_cast<int>(abi) : 0;
}

std::string workerProfile(const std::filesystem::path& folder, int modelPort) {
  std::optional<std::string> endpoint;
  if (modelPort > 0) endpoint = "http://127.0.0.1:" + std::to_string(modelPort);
  return tavrin::workerSandboxProfile(folder.string(), endpoint);
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// One road through the tool: the kernel's own Landlock or a cap below the
// signal scopes, as root or as an unprivileged user.
struct Road {
  const char* cap;
  Privilege privilege;
  int abi() const { return cap[0] ? std::min(std::atoi(cap), kernelAbi()) : kernelAbi(); }
  bool scoped() const { return abi() >= 6; }
  // The namespaces the tool makes on this road, given whether a model port is allowed.
  std::string namespaces(bool modelPort) const {
    std::vector<std::string> made;
    const bool net = modelPort && abi() >= 4;
    const bool unprivileged = privilege == Privilege::nobody || geteuid() != 0;
    if ((net || !scoped()) && unprivileged) made.push_back("user");
    if (net) made.push_back("net");
    if (!scoped()) made.push_back("pid");
    std::string list;
    for (const auto& name : made) list += (list.empty() ? "" : ",") + name;
    return list.empty() ? "none" : list;
  }
  std::string holdings(const std::string& ip, bool modelPort) const {
    return "tavrin-sandbox: holds files=landlock-abi-" + std::to_string(abi()) + " ip=" + ip +
           " unix_sockets=" + (scoped() ? "seccomp,landlock-scope" : "seccomp") +
           " signals=" + (scoped() ? "landlock-scope" : "pid-namespace") + " namespaces=" + namespaces(modelPort);
  }
};

const std::vector<Road> kRoads = {
    {"", Privilege::asTest}, {"5", Privilege::asTest}, {"", Privilege::nobody}, {"5", Privilege::nobody}};

// A folder an unprivileged run can reach.
void openUp(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms::all);
}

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

TEST(WorkerSandbox, ReachesNoUnixSocketAndSignalsNoProcessOutsideItsTree) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(std::string("cap '") + road.cap + (road.privilege == Privilege::nobody ? "' as nobody" : "'"));
    tavrin::testing::TempDir folder;
    tavrin::testing::TempDir sockets;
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
    auto [status, out] = runPython(workerProfile(folder.path(), 0), script, &errors, road.cap, road.privilege);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out, "refused refused refused refused ok\n") << errors;
    EXPECT_EQ(firstLine(errors), road.holdings("none", false));
    EXPECT_EQ(waitpid(victim, nullptr, WNOHANG), 0) << "the process outside was signalled";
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
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = tavrin::testing::readFile(entry.path() / "cmdline");
      if (cmdline.find(piece) != std::string::npos && cmdline.find("tavrin-sandbox") != std::string::npos) found = true;
    }
    if (!found) return true;
    usleep(50000);
  }
  return false;
}

// A server on every address of the machine that answers "model" to each connection.
struct AnyAddressServer {
  Listener listener{INADDR_ANY};
  int port = listener.port;
  std::thread acceptor{[this] {
    for (int client; (client = accept(listener.fd, nullptr, nullptr)) >= 0; close(client)) {
      (void)!write(client, "model", 5);
    }
  }};
  ~AnyAddressServer() {
    shutdown(listener.fd, SHUT_RDWR);
    acceptor.join();
  }
};

TEST(WorkerSandbox, ModelPortReachesThisMachinesLoopbackOnly) {
  const auto outside = nonLoopbackAddress();
  if (!outside) GTEST_SKIP() << "this machine has no address off the loopback interface";
  AnyAddressServer server;
  for (const auto& road : kRoads) {
    SCOPED_TRACE(std::string("cap '") + road.cap + (road.privilege == Privilege::nobody ? "' as nobody" : "'"));
    tavrin::testing::TempDir folder;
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
    auto [status, out] = runPython(workerProfile(folder.path(), server.port), script, &errors, road.cap, road.privilege);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out, "model unreachable\n") << errors;
    EXPECT_EQ(firstLine(errors), road.holdings("loopback-port-" + std::to_string(server.port), true));
    EXPECT_TRUE(goneWithin("localhost:" + std::to_string(server.port), 5)) << "the relay outlived the worker";
  }
}

}  // namespace
