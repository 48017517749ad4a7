// Runs the real sandbox tool around Debian's Python the way the application
// starts it, on one road: a Landlock ABI cap, as the test's user or as nobody,
// with namespaces available or refused by the kernel (a filter in the child
// stands in for a kernel without unprivileged user namespaces). Each road
// knows what the tool should report holding on it. Single-threaded helpers;
// every process they start is waited for.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin::testing {

enum class Privilege { asTest, nobody };
enum class Namespaces { available, refused };
inline constexpr uid_t kNobody = 65534;

// A TCP socket listening on a free port of one IPv4 address (loopback unless told).
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(in_addr_t address = INADDR_LOOPBACK);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Whether a connection waits to be accepted (taken and closed if so).
  bool connectionWaiting();
};

// A model server on one address (every address: INADDR_ANY) answering "model"
// to each connection, then closing it.
struct ModelServer {
  Listener listener;
  int port = listener.port;
  std::thread acceptor;
  explicit ModelServer(in_addr_t address = INADDR_LOOPBACK);
  ~ModelServer();
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;
};

// Drops to nobody when the test runs as root (no effect otherwise), so the
// tool takes the unprivileged road: namespaces only through a user namespace.
void become(Privilege privilege);

// The Landlock ABI of the kernel the tests run on (0 without Landlock).
int kernelAbi();

struct Road {
  const char* cap = "";  // TAVRIN_SANDBOX_LANDLOCK_ABI; empty: the kernel's own
  Privilege privilege = Privilege::asTest;
  Namespaces namespaces = Namespaces::available;

  int abi() const;
  bool spaces() const { return namespaces == Namespaces::available; }
  bool scoped() const { return abi() >= 6; }
  bool unprivileged() const;
  // The kernel bounds the worker's processes (RLIMIT_NPROC counts no root process).
  bool processesCounted() const;
  // The worker can reach no process outside its own tree.
  bool signalsContained() const { return scoped() || spaces(); }
  std::string name() const;
  // What the tool reports for a profile with this model port (0: none).
  std::string ip(int modelPort) const;
  std::string holdings(int modelPort) const;
};

// Every cap (2, 3, 5, the kernel's) as the test's user and as nobody, with and without namespaces.
std::vector<Road> allRoads();

// The tool's profile for a worker folder and an optional model port, as the application writes it.
std::string workerProfile(const std::filesystem::path& folder, int modelPort);
std::string firstLine(const std::string& text);
// Lets an unprivileged run reach a folder the test made.
void openUp(const std::filesystem::path& folder);
// Hands a file the test made to the user the road runs as.
void giveTo(const std::filesystem::path& file, const Road& road);

struct ToolRun {
  pid_t pid = -1;
  int input = -1;   // the worker's standard input (closing it ends the stand-in engine)
  int output = -1;  // the worker's standard output
  std::filesystem::path errors;
};

// Starts the tool with python -c script; `inChild` runs in the child before it
// drops its privilege (e.g. to give it a terminal). Standard error goes to
// `errors`.
ToolRun startTool(const Road& road, const std::string& profile, const std::string& script,
                  const std::filesystem::path& errors, const std::function<void()>& inChild = {});
// Closes the input, reads the output to its end and waits: exit status (-1
// when killed) and output.
std::pair<int, std::string> finishTool(ToolRun& run);
// Reads one line of the output (without its end).
std::string readLine(ToolRun& run);

// start + finish; `errors` receives standard error when given.
std::pair<int, std::string> runPython(const Road& road, const std::string& profile, const std::string& script,
                                      std::string* errors = nullptr);

// Living processes whose command line holds `piece`; `andKill` ends them too.
int processesHolding(const std::string& piece, bool andKill = false);

}  // namespace tavrin::testing
