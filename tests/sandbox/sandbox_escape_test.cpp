// A hostile worker's ways out of the sandbox tool, on every road (Landlock ABI
// 3, 5 and the kernel's own; as the test's user and as nobody; with and without
// namespaces): sockets other than plain TCP to the model port, the terminal the
// application was started from, other files' modes, times, attributes and
// locks, and processes that outlive the worker.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "sandbox_tool_run.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

// The probe's verdict on one attempt: refused by the sandbox (a permission
// error or a read-only file system), done, or another error.
const std::string kAttempt = R"(
import errno
def attempt(f):
    try:
        f()
        return 'ok'
    except OSError as e:
        return 'refused' if e.errno in (errno.EACCES, errno.EPERM, errno.EROFS) else 'error-%d' % e.errno
)";

std::string repeated(const std::string& word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? " " : "") + word;
  return out;
}

// MPTCP passes Landlock's TCP rules; so would any other protocol or family the
// kernel adds. Only plain TCP on IPv4 is made, and only with a model port.
TEST(WorkerEscape, MakesNoSocketButPlainTcpForTheModelPort) {
  Listener allowed;
  Listener other;
  const std::string script = kAttempt + R"(
import ctypes, os, socket
libc = ctypes.CDLL(None, use_errno=True)
MPTCP = 262
def connect(protocol, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM, protocol)
    s.settimeout(5)
    try:
        s.connect(('127.0.0.1', port))
    finally:
        s.close()
def made(family, kind, protocol=0):
    socket.socket(family, kind, protocol).close()
def whole(family, kind, protocol):
    # socket(2) with whole registers: the kernel drops the upper bits.
    fd = libc.syscall(ctypes.c_long(SYSCALL), ctypes.c_long(family), ctypes.c_long(kind), ctypes.c_long(protocol))
    if fd < 0:
        raise OSError(ctypes.get_errno(), 'socket')
    os.close(fd)
def serve():
    s = socket.socket()
    try:
        s.listen(1)
    finally:
        s.close()
print(attempt(lambda: connect(0, ALLOWED)), attempt(lambda: connect(socket.IPPROTO_TCP, ALLOWED)),
      attempt(lambda: connect(MPTCP, ALLOWED)), attempt(lambda: connect(MPTCP, OTHER)),
      attempt(lambda: made(socket.AF_INET6, socket.SOCK_STREAM)), attempt(lambda: made(socket.AF_INET, socket.SOCK_DGRAM)),
      attempt(lambda: made(socket.AF_INET, socket.SOCK_STREAM, socket.IPPROTO_SCTP)),
      attempt(lambda: made(socket.AF_NETLINK, socket.SOCK_RAW)), attempt(lambda: made(socket.AF_PACKET, socket.SOCK_RAW)),
      attempt(lambda: whole((1 << 32) | socket.AF_UNIX, socket.SOCK_STREAM, 0)),
      attempt(lambda: whole(socket.AF_INET, socket.SOCK_STREAM, (1 << 32) | MPTCP)),
      attempt(serve))
)";
  std::string probe = script;
  for (const auto& [name, value] : {std::pair<std::string, int>{"SYSCALL", SYS_socket}, {"ALLOWED", allowed.port},
                                    {"OTHER", other.port}}) {
    for (auto at = probe.find(name); at != std::string::npos; at = probe.find(name)) {
      probe.replace(at, name.size(), std::to_string(value));
    }
  }
  for (const auto& road : allRoads()) {
    for (int modelPort : {0, allowed.port}) {
      SCOPED_TRACE(road.name() + " model port " + std::to_string(modelPort));
      TempDir folder;
      openUp(folder.path());
      std::string errors;
      auto [status, out] = runPython(road, workerProfile(folder.path(), modelPort), probe, &errors);
      EXPECT_EQ(status, 0) << errors;
      const std::string tcp = modelPort > 0 && road.abi() >= 4 ? "ok ok" : "refused refused";
      EXPECT_EQ(out, tcp + " " + repeated("refused", 10) + "\n") << errors;
      EXPECT_EQ(firstLine(errors), road.holdings(modelPort));
      EXPECT_FALSE(other.connectionWaiting()) << "a connection reached a port the worker may not use";
      while (allowed.connectionWaiting()) {
      }
    }
  }
}

// A pseudo-terminal standing for the one the application was started from.
struct Terminal {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::string path = (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : "";
  int held = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  Terminal() {
    termios raw{};
    tcgetattr(held, &raw);
    cfmakeraw(&raw);
    tcsetattr(held, TCSANOW, &raw);
  }
  ~Terminal() {
    close(held);
    close(master);
  }
  // Makes it the controlling terminal of the calling process, in a new session
  // (the application keeps no descriptor of it open for its children).
  void control() const {
    setsid();
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ioctl(fd, TIOCSCTTY, 0);
  }
  int waitingInput() const {
    int waiting = -1;
    ioctl(held, FIONREAD, &waiting);
    return waiting;
  }
};

// Typed into the application's terminal, a command line runs in the user's
// shell; read from it with echo off, the user's password goes to the worker.
// No terminal device opens, by any name: the application's own (also through
// its /proc entry), /dev/tty, the console, a new pseudo-terminal. No terminal
// ioctl passes on any descriptor (here the worker's input pipe).
TEST(WorkerEscape, OpensNoTerminalAndReadsOrTypesIntoNone) {
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    openUp(folder.path());
    Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    giveTo(terminal.path, road);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal.held, &before), 0);
    // The user types a password into the application's terminal.
    ASSERT_EQ(write(terminal.master, "hunter2\n", 8), 8);
    const std::string viaProc = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(terminal.held);
    const std::string script = R"(
import errno, fcntl, os, termios
def opened(path, flags=os.O_RDONLY | os.O_NOCTTY):
    try:
        fd = os.open(path, flags)
    except OSError as e:
        return 'closed' if e.errno in (errno.EACCES, errno.EPERM, errno.ENOENT, errno.ENXIO) else 'error-%d' % e.errno
    try:
        attributes = termios.tcgetattr(fd)
        attributes[3] ^= termios.ECHO
        termios.tcsetattr(fd, termios.TCSANOW, attributes)
        return 'read:' + os.read(fd, 64).decode()
    except (OSError, termios.error) as e:
        return 'opened'
def ioctl(request):
    try:
        fcntl.ioctl(0, request, bytes(64))
        return 'ok'
    except OSError as e:
        return 'refused' if e.errno == errno.EACCES else 'error-%d' % e.errno
print(os.getsid(0) == os.getpid(), *[opened(p) for p in (')" + terminal.path + "', '" + viaProc + R"(',
      '/dev/tty', '/dev/console', '/dev/tty0', '/dev/tty1', '/dev/ttyS0')], opened('/dev/ptmx', os.O_RDWR),
      ioctl(termios.TCGETS), ioctl(termios.TCSETS), ioctl(termios.TIOCSTI), ioctl(0x541C), ioctl(termios.TIOCSCTTY))
)";
    TempDir errorDir;
    ToolRun run = startTool(road, workerProfile(folder.path(), 0), script, errorDir / "stderr",
                            [&terminal] { terminal.control(); });
    auto [status, out] = finishTool(run);
    const std::string errors = readFile(errorDir / "stderr");
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out, "True " + repeated("closed", 8) + " " + repeated("refused", 5) + "\n") << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(0));
    // The password is still there for the shell, echo is on, nothing was typed in.
    EXPECT_EQ(terminal.waitingInput(), 8) << "the worker read from or typed into the terminal";
    termios after{};
    ASSERT_EQ(tcgetattr(terminal.held, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

unsigned long inodeFlags(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  long flags = -1;
  ioctl(fd, FS_IOC_GETFLAGS, &flags);
  close(fd);
  return static_cast<unsigned long>(flags);
}

// Landlock has no right for a file's mode, owner, times, attributes or inode
// flags, nor for locks, which a file opened only for reading allows. Where the
// namespaces hold, the worker's own folder keeps them; without, seccomp cannot
// tell the folder from the rest and refuses them everywhere.
TEST(WorkerEscape, LeavesOtherFilesModesTimesAttributesAndLocksAlone) {
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    TempDir outside;
    openUp(folder.path());
    openUp(outside.path());
    const auto victim = outside / "private";
    writeFile(victim, "secret");
    chmod(victim.c_str(), 0600);
    giveTo(victim, road);
    const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    utimensat(AT_FDCWD, victim.c_str(), times, 0);
    const unsigned long flagsBefore = inodeFlags(victim);
    const std::string script = kAttempt + R"(
import fcntl, os, struct
victim, own = ')" + victim.string() + "', '" + (folder / "own").string() + R"('
open(own, 'w').write('x')
fd = os.open(victim, os.O_RDONLY)
def no_dump():
    flags = bytearray(8)
    fcntl.ioctl(fd, 0x80086601, flags)
    fcntl.ioctl(fd, 0x40086602, struct.pack('q', struct.unpack('q', flags)[0] | 0x40))
F_SETLEASE, F_RDLCK = 1024, 0
outside = [attempt(lambda: os.chmod(victim, 0o666)), attempt(lambda: os.chown(victim, os.getuid(), os.getgid())),
           attempt(lambda: os.utime(victim, (0, 0))), attempt(lambda: os.setxattr(victim, 'user.mark', b'1')),
           attempt(no_dump), attempt(lambda: fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)),
           attempt(lambda: fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)),
           attempt(lambda: fcntl.fcntl(fd, F_SETLEASE, F_RDLCK)), attempt(lambda: os.read(fd, 6))]
inside = [attempt(lambda: os.chmod(own, 0o600)), attempt(lambda: os.utime(own, (0, 0))),
          attempt(lambda: os.setxattr(own, 'user.mark', b'1'))]
print(' '.join(outside), '|', ' '.join(inside))
)";
    std::string errors;
    auto [status, out] = runPython(road, workerProfile(folder.path(), 0), script, &errors);
    EXPECT_EQ(status, 0) << errors;
    const std::string inside = road.spaces() ? "ok ok ok" : "refused refused refused";
    EXPECT_EQ(out, repeated("refused", 8) + " ok | " + inside + "\n") << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(0));
    struct stat info {};
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000);
    EXPECT_EQ(getxattr(victim.c_str(), "user.mark", nullptr, 0), -1);
    EXPECT_EQ(inodeFlags(victim), flagsBefore);
  }
}

// A worker that leaves two processes behind, then says "started" and waits for
// its input to end: one leaves the worker's group and session, the other is
// left by a parent that exits. The token is joined at run time, so no command
// line but the leftovers' holds it.
std::string leavingTwoBehind(const std::string& suffix) {
  return R"py(
import subprocess, sys, time
token = 'tavrin-orph' + 'an-)py" + suffix + R"py('
quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(60)', token], start_new_session=True, **quiet)
left = 'import subprocess, sys; subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)", sys.argv[1]], stdin=-3, stdout=-3, stderr=-3)'
subprocess.Popen([sys.executable, '-c', left, token], **quiet).wait()
print('started', flush=True)
sys.stdin.read()
)py";
}

// Both leftovers end with the worker, whether it ends by itself (its input
// closed) or is stopped as the application stops it (SIGTERM to the tool's
// group), and by the time the tool has exited.
TEST(WorkerEscape, EverythingTheWorkerStartsEndsWithIt) {
  enum class Ending { byItself, stopped };
  int run = 0;
  for (const auto& road : allRoads()) {
    for (Ending ending : {Ending::byItself, Ending::stopped}) {
      SCOPED_TRACE(road.name() + (ending == Ending::stopped ? " stopped" : " ending by itself"));
      TempDir folder;
      openUp(folder.path());
      const std::string suffix = std::to_string(getpid()) + "-" + std::to_string(++run) + "-";
      const std::string token = "tavrin-orphan-" + suffix;
      TempDir errorDir;
      ToolRun tool = startTool(road, workerProfile(folder.path(), 0), leavingTwoBehind(suffix), errorDir / "stderr");
      EXPECT_EQ(readLine(tool), "started") << readFile(errorDir / "stderr");
      EXPECT_EQ(processesHolding(token), 2);
      if (ending == Ending::stopped) kill(-tool.pid, SIGTERM);
      finishTool(tool);
      EXPECT_EQ(processesHolding(token, true), 0) << "a process the worker started outlived it";
      EXPECT_EQ(kill(-tool.pid, 0), -1) << "the tool's group outlived it";
      EXPECT_EQ(firstLine(readFile(errorDir / "stderr")), road.holdings(0));
    }
  }
}

// The application killed outright: its end reaches the tool, which ends the
// worker and both leftovers.
TEST(WorkerEscape, EverythingTheWorkerStartsEndsWithAKilledApplication) {
  int run = 0;
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    TempDir errorDir;
    openUp(folder.path());
    const std::string suffix = std::to_string(getpid()) + "-killed-" + std::to_string(++run) + "-";
    const std::string token = "tavrin-orphan-" + suffix;
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    const pid_t application = fork();
    if (application == 0) {
      ToolRun tool = startTool(road, workerProfile(folder.path(), 0), leavingTwoBehind(suffix), errorDir / "stderr");
      const std::string line = readLine(tool) + "\n";
      (void)!write(started[1], line.data(), line.size());
      for (;;) pause();
    }
    close(started[1]);
    char said[16] = {};
    EXPECT_GT(read(started[0], said, sizeof said - 1), 0);
    close(started[0]);
    EXPECT_STREQ(said, "started\n") << readFile(errorDir / "stderr");
    EXPECT_EQ(processesHolding(token), 2);
    kill(application, SIGKILL);
    waitpid(application, nullptr, 0);
    int left = processesHolding(token);
    for (int round = 0; left > 0 && round < 100; ++round) {
      usleep(50'000);
      left = processesHolding(token);
    }
    EXPECT_EQ(left, 0) << "a process the worker started outlived the application";
    processesHolding(token, true);
  }
}

}  // namespace
}  // namespace tavrin::testing
