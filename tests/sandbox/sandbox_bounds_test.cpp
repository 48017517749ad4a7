// What a hostile worker can take from the machine, on every road (Landlock
// ABI 2, 3, 5 and the kernel's own; as the test's user and as nobody; with and
// without namespaces): processes (a fork bomb), memory, file size, its disk's
// space, and the model port's relay (one process for every connection).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "sandbox_tool_run.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

constexpr int kProcessBound = 256;

// The output to its end, the input left open: the worker ends only when killed.
std::string outputToEnd(ToolRun& run) {
  std::string output;
  std::array<char, 4096> buffer;
  ssize_t n = 0;
  while ((n = read(run.output, buffer.data(), buffer.size())) > 0) output.append(buffer.data(), static_cast<size_t>(n));
  return output;
}

// The worker starts up to 1,000 waiting processes. Where the kernel counts its
// processes (not root's) the fork fails past the bound; as root the
// supervisor ends the worker once its tree passes the bound, and says so.
// Nothing it started outlives it.
TEST(WorkerBounds, AForkBombIsBoundedAndEndsWithTheWorker) {
  int run = 0;
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    TempDir errorDir;
    openUp(folder.path());
    // A sleep this long names the bomb's processes.
    const std::string token = "987654." + std::to_string(getpid()) + std::to_string(++run);
    const std::string script = R"(
import os, sys
started, stopped = 0, 'none'
for _ in range(1000):
    try:
        os.posix_spawn('/bin/sleep', ['sleep', ')" + token + R"('], {})
    except OSError as e:
        stopped = 'stopped-%d' % e.errno
        break
    started += 1
print(stopped, started, flush=True)
sys.stdin.read()
)";
    ToolRun tool = startTool(road, workerProfile(folder.path(), 0), script, errorDir / "stderr");
    if (road.processesCounted()) {
      const std::string line = readLine(tool);
      EXPECT_EQ(line.substr(0, line.find(' ')), "stopped-11") << readFile(errorDir / "stderr");
      const int started = std::atoi(line.c_str() + line.find(' ') + 1);
      EXPECT_GT(started, 0);
      EXPECT_LT(started, 1000);
      EXPECT_EQ(finishTool(tool).first, 0);
    } else {
      outputToEnd(tool);
      EXPECT_EQ(finishTool(tool).first, -1) << "the worker was not ended";
      EXPECT_NE(readFile(errorDir / "stderr").find("tavrin-sandbox: the worker started more than " +
                                                   std::to_string(kProcessBound) + " processes and was ended"),
                std::string::npos);
    }
    EXPECT_EQ(firstLine(readFile(errorDir / "stderr")), road.holdings(0));
    EXPECT_EQ(processesHolding(token, true), 0) << "a process of the bomb outlived the worker";
  }
}

// Address space and file size are bounded per process, well above the real
// engine's need (about 300 MiB of address space per process): a modest
// allocation and file pass, a memory bomb and an endless file do not. The
// files are sparse and the allocations untouched: nothing is really used.
TEST(WorkerBounds, MemoryAndFileSizeAreBounded) {
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    openUp(folder.path());
    const std::string script = R"(
import errno, mmap, os
own = ')" + (folder / "own").string() + R"('
def attempt(f):
    try:
        f()
        return 'ok'
    except MemoryError:
        return 'refused'
    except OSError as e:
        return 'refused' if e.errno in (errno.ENOMEM, errno.EFBIG) else 'error-%d' % e.errno
def sparse(size):
    with open(own, 'wb') as f:
        f.seek(size - 1)
        f.write(b'x')
print(attempt(lambda: mmap.mmap(-1, 1 << 30).close()), attempt(lambda: mmap.mmap(-1, 2 << 30).close()),
      attempt(lambda: sparse(256 << 20)),
      attempt(lambda: bytearray(6 << 30)), attempt(lambda: mmap.mmap(-1, 8 << 30)), attempt(lambda: sparse(2 << 30)))
)";
    std::string errors;
    auto [status, out] = runPython(road, workerProfile(folder.path(), 0), script, &errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out, "ok ok ok refused refused refused\n") << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(0));
  }
}

// A worker filling its folder's disk (a 1 GiB file system of the test's own)
// with files under the file-size bound is ended once less than 512 MiB are
// left, and the tool says so on its error log: recordings keep that space.
// Run in a child with a mount namespace of its own (the test is root in CI).
TEST(WorkerBounds, AWorkerFillingItsDiskIsEndedBeforeTheDiskIsFull) {
  if (geteuid() != 0) GTEST_SKIP() << "making the small file system needs root";
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir disk;
    TempDir errorDir;
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tavrin-test-disk", disk.path().c_str(), "tmpfs", 0, "size=1g,mode=0777") != 0) {
        _exit(125);
      }
      const auto folder = disk / "worker";
      std::filesystem::create_directory(folder);
      openUp(folder);
      const std::string script = R"(
import errno, os, sys
chunk = b'x' * (1 << 20)
written = 0
try:
    for n in range(64):
        with open(os.path.join(')" + folder.string() + R"(', 'fill-%d' % n), 'wb') as f:
            for _ in range(256):
                f.write(chunk)
                written += 1
except OSError as e:
    print('stopped-%d' % e.errno, flush=True)
sys.stdin.read()
)";
      ToolRun tool = startTool(road, workerProfile(folder, 0), script, errorDir / "stderr");
      outputToEnd(tool);
      const std::string status = std::to_string(finishTool(tool).first);
      (void)!write(report[1], status.data(), status.size());
      _exit(0);
    }
    close(report[1]);
    char status[16] = {};
    (void)!read(report[0], status, sizeof status - 1);
    close(report[0]);
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    ASSERT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << "no small file system was made";
    const std::string errors = readFile(errorDir / "stderr");
    EXPECT_STREQ(status, "-1") << errors;
    EXPECT_NE(errors.find("tavrin-sandbox: the worker left under 512 MiB free on the disk holding its folder and was "
                          "ended"),
              std::string::npos)
        << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(0));
  }
}

// The relay serves every connection from one process and at most 32 at once:
// 40 connections held open make no process of their own; the last 8 are
// served once earlier ones end.
TEST(WorkerBounds, TheModelPortRelayServesManyConnectionsFromOneProcess) {
  ModelServer server;
  for (const auto& road : allRoads()) {
    if (!road.spaces() || road.abi() < 4) continue;  // no relay on these roads
    SCOPED_TRACE(road.name());
    TempDir folder;
    TempDir errorDir;
    openUp(folder.path());
    const std::string script = R"(
import socket, sys
links = [socket.create_connection(('127.0.0.1', )" + std::to_string(server.port) + R"(), timeout=30) for _ in range(40)]
print('held', sum(s.recv(16) == b'model' for s in links[:32]), flush=True)
sys.stdin.read()
for s in links[:32]:
    s.close()
print('later', sum(s.recv(16) == b'model' for s in links[32:]), flush=True)
)";
    ToolRun tool = startTool(road, workerProfile(folder.path(), server.port), script, errorDir / "stderr");
    EXPECT_EQ(readLine(tool), "held 32") << readFile(errorDir / "stderr");
    // The supervisor and the relay: the tool's command line names the folder.
    EXPECT_EQ(processesHolding(folder.path().filename().string()), 2);
    auto [status, out] = finishTool(tool);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "later 8\n");
  }
}

}  // namespace
}  // namespace tavrin::testing
