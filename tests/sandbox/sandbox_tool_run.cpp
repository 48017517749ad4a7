/*
 * Runs a Python script under the sandbox tool on a chosen road and works out the report line
 * expected there. startTool forks, wires three standard streams, applies the road's cap, user and
 * namespace filter in the child, then executes the tool. finishTool must follow to drain the
 * output and reap the child, and runPython does both. Setup failures in the child end it with 125
 * (filter), 126 (user change) or 127 (exec), so a script never runs on the wrong road.
 */
#include "sandbox_tool_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "engine/worker_protocol.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

// The kernel refuses every new namespace, as one without user namespaces would.
void refuseNamespaces() {
  // Without this flag the kernel lets only a privileged process load a filter, and become() may
  // already have given up root.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(125);
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr || seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 0) != 0 ||
      seccomp_load(filter) != 0) {
    _exit(125);
  }
  // This frees only the library's copy. The loaded filter stays with the process and passes
  // through execl to the tool.
  seccomp_release(filter);
}

std::string joined(const std::vector<std::string>& names, const std::string& otherwise) {
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ",") + name;
  return list.empty() ? otherwise : list;
}

}  // namespace

// The port is left at 0 in the bind, so the kernel picks a free one and getsockname reads it back.
Listener::Listener(in_addr_t address) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 64);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
}

Listener::~Listener() { close(fd); }

// The zero timeout means this never waits for a connection still to come. Each call takes at most
// one from the queue.
bool Listener::connectionWaiting() {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return false;
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  close(client);
  return true;
}

// The thread uses listener.fd at once, so listener has to stay declared before acceptor.
ModelServer::ModelServer(in_addr_t address)
    : listener(address), acceptor([this] {
        for (int client; (client = accept(listener.fd, nullptr, nullptr)) >= 0; close(client)) {
          (void)!write(client, "model", 5);
        }
      }) {}

// Shutdown makes the blocked accept fail, which ends the loop. The join comes before the listener
// member closes the descriptor, so the thread never uses a closed or reused number.
ModelServer::~ModelServer() {
  shutdown(listener.fd, SHUT_RDWR);
  acceptor.join();
}

void become(Privilege privilege) {
  if (privilege != Privilege::nobody || geteuid() != 0) return;
  // Groups go first and the user last, because after setuid the process no longer has the right to
  // change its groups.
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
}

int kernelAbi() {
  const long abi = syscall(444, nullptr, 0, 1u);  // landlock_create_ruleset, version query
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// A cap can only lower the level: "5" on a kernel with ABI 3 gives 3.
int Road::abi() const { return cap[0] ? std::min(std::atoi(cap), kernelAbi()) : kernelAbi(); }

bool Road::unprivileged() const { return privilege == Privilege::nobody || geteuid() != 0; }

bool Road::processesCounted() const { return unprivileged(); }

std::string Road::name() const {
  return std::string("cap '") + cap + "'" + (privilege == Privilege::nobody ? " as nobody" : "") +
         (spaces() ? "" : " without namespaces");
}

std::string Road::ip(int modelPort) const {
  // Landlock has TCP port rules only from ABI 4, so caps 2 and 3 report "none" even with a model
  // port.
  if (modelPort <= 0 || abi() < 4) return "none";
  return (spaces() ? "loopback-port-" : "any-address-port-") + std::to_string(modelPort);
}

// Tests compare this text exactly, so the order of the parts matters. For cap "3" as nobody with
// namespaces and port 0, on a kernel with at least ABI 3, signals is "pid-namespace" and
// namespaces is "user,mount,ipc,pid,proc".
std::string Road::holdings(int modelPort) const {
  std::vector<std::string> made;
  if (spaces()) {
    if (unprivileged()) made.push_back("user");
    made.push_back("mount");
    made.push_back("ipc");
    if (modelPort > 0 && abi() >= 4) made.push_back("net");
    made.push_back("pid");
    made.push_back("proc");
  }
  std::vector<std::string> signals;
  if (scoped()) signals.push_back("landlock-scope");
  if (spaces()) signals.push_back("pid-namespace");
  return "tavrin-sandbox: holds files=landlock-abi-" + std::to_string(abi()) + " ip=" + ip(modelPort) +
         " unix_sockets=" + (scoped() ? "seccomp,landlock-scope" : "seccomp") + " signals=" +
         joined(signals, "unrestricted") + " namespaces=" + joined(made, "none") +
         " metadata=" + (spaces() ? "read-only-mounts,seccomp" : "seccomp") + " terminal=new-session,seccomp,landlock" + (spaces() ? ",own-dev" : "") +
         " descendants=" + (spaces() ? "pid-namespace,subreaper" : "subreaper") +
         " limits=memory,file-size," + (processesCounted() ? "processes" : "process-watch");
}

// Four caps, two users and two namespace settings give 16 roads. When the tests don't run as root,
// both users come out the same.
std::vector<Road> allRoads() {
  std::vector<Road> roads;
  for (const char* cap : {"2", "3", "5", ""}) {
    for (Privilege privilege : {Privilege::asTest, Privilege::nobody}) {
      for (Namespaces namespaces : {Namespaces::available, Namespaces::refused}) {
        roads.push_back(Road{cap, privilege, namespaces});
      }
    }
  }
  return roads;
}

std::string workerProfile(const std::filesystem::path& folder, int modelPort) {
  std::optional<std::string> endpoint;
  if (modelPort > 0) endpoint = "http://127.0.0.1:" + std::to_string(modelPort);
  return workerSandboxProfile(folder.string(), endpoint);
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void openUp(const std::filesystem::path& folder) { std::filesystem::permissions(folder, std::filesystem::perms::all); }

void giveTo(const std::filesystem::path& file, const Road& road) {
  if (road.privilege == Privilege::nobody && geteuid() == 0) (void)!chown(file.c_str(), kNobody, kNobody);
}

ToolRun startTool(const Road& road, const std::string& profile, const std::string& script,
                  const std::filesystem::path& errors, const std::function<void()>& inChild) {
  ToolRun run;
  run.errors = errors;
  int in[2];
  int out[2];
  // Close-on-exec drops the original pipe ends at execl, while the dup2 copies on 0 and 1 stay
  // open. A worker that kept in[1] would never see its input end.
  if (pipe2(in, O_CLOEXEC) != 0) return run;
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  const std::string tool = (buildDir() / "tavrin-sandbox").string();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Opened before become(), so the file is created with the test's own rights and nobody needs
    // no access to its folder.
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    if (road.cap[0]) setenv("TAVRIN_SANDBOX_LANDLOCK_ABI", road.cap, 1);
    // The worker dies with the process that started it, as it does with the app.
    setenv("TAVRIN_SANDBOX_PARENT", std::to_string(getppid()).c_str(), 1);
    if (inChild) inChild();
    become(road.privilege);
    if (!road.spaces()) refuseNamespaces();
    execl(tool.c_str(), tool.c_str(), "-p", profile.c_str(), "/usr/bin/python3", "-c", script.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, reading the output would never reach its end.
  close(out[1]);
  run.pid = pid;
  run.input = in[1];
  run.output = out[0];
  return run;
}

// Reads byte by byte so that nothing past the newline is consumed and finishTool still gets the
// rest.
std::string readLine(ToolRun& run) {
  std::string line;
  char c = 0;
  while (read(run.output, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// The output is drained before the wait, since a child blocked on a full pipe would never exit.
std::pair<int, std::string> finishTool(ToolRun& run) {
  close(run.input);
  std::string output;
  std::array<char, 4096> buffer;
  ssize_t n = 0;
  while ((n = read(run.output, buffer.data(), buffer.size())) > 0) output.append(buffer.data(), static_cast<size_t>(n));
  close(run.output);
  int status = 0;
  waitpid(run.pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::pair<int, std::string> runPython(const Road& road, const std::string& profile, const std::string& script,
                                      std::string* errors) {
  TempDir errorDir;
  ToolRun run = startTool(road, profile, script, errorDir / "stderr");
  auto result = finishTool(run);
  if (errors) *errors = readFile(errorDir / "stderr");
  return result;
}

// Arguments in cmdline are separated by NUL bytes, so a piece has to lie within one argument. The
// caller's own process is not exempt, and killed processes are counted but not waited for.
int processesHolding(const std::string& piece, bool andKill) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A zombie keeps no command line.
    if (readFile(entry.path() / "cmdline").find(piece) == std::string::npos) continue;
    ++found;
    if (andKill) kill(std::stoi(name), SIGKILL);
  }
  return found;
}

}  // namespace tavrin::testing
