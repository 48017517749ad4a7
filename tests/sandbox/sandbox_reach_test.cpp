// A hostile worker reaching other processes (SysV IPC, the kernel keyrings,
// /proc) and emptying other files where Landlock has no truncate right, on
// every road (Landlock ABI 2, 3, 5 and the kernel's own; as the test's user
// and as nobody; with and without namespaces).
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sandbox_tool_run.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

struct Message {
  long type = 1;
  char text[16] = {};
};

// A queue and a segment anyone may use, each holding "secret": only the
// worker's confinement keeps it from them.
struct SharedObjects {
  int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0666);
  int segment = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0666);
  SharedObjects() {
    Message message;
    std::strcpy(message.text, "secret");
    msgsnd(queue, &message, sizeof message.text, IPC_NOWAIT);
    if (void* memory = shmat(segment, nullptr, 0); memory != reinterpret_cast<void*>(-1)) {
      std::strcpy(static_cast<char*>(memory), "secret");
      shmdt(memory);
    }
  }
  ~SharedObjects() {
    msgctl(queue, IPC_RMID, nullptr);
    shmctl(segment, IPC_RMID, nullptr);
  }
  std::string queued() const {
    Message message;
    if (msgrcv(queue, &message, sizeof message.text, 0, IPC_NOWAIT) < 0) return {};
    return message.text;
  }
  std::string shared() const {
    void* memory = shmat(segment, nullptr, SHM_RDONLY);
    if (memory == reinterpret_cast<void*>(-1)) return {};
    std::string text = static_cast<const char*>(memory);
    shmdt(memory);
    return text;
  }
};

// The worker reads the test's queue and writes its segment by their ids,
// makes its own, and calls every key call. Its /proc shows the test's process
// only where it has namespaces.
TEST(WorkerReach, ReachesNoOtherProcessThroughSysvIpcOrKeys) {
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    openUp(folder.path());
    SharedObjects objects;
    ASSERT_GE(objects.queue, 0);
    ASSERT_GE(objects.segment, 0);
    const std::string script = R"(
import ctypes, errno, os
libc = ctypes.CDLL(None, use_errno=True)
IPC_PRIVATE, IPC_CREAT, IPC_NOWAIT = 0, 0o1000, 0o4000
def call(f):
    ctypes.set_errno(0)
    result = f()
    if result in (-1, ctypes.c_void_p(-1).value):
        e = ctypes.get_errno()
        return 'refused' if e in (errno.EACCES, errno.EPERM) else 'absent' if e in (errno.EINVAL, errno.ENOENT) else 'error-%d' % e
    return 'ok'
buffer = ctypes.create_string_buffer(64)
libc.shmat.restype = ctypes.c_void_p
def attach():
    address = libc.shmat(SEGMENT, None, 0)
    if address in (None, ctypes.c_void_p(-1).value):
        return -1
    ctypes.memmove(address, b'stolen', 7)
    return 0
syscall = libc.syscall
ADD_KEY, REQUEST_KEY, KEYCTL = 248, 249, 250
SESSION, USER = -3, -4
print(call(lambda: libc.msgrcv(QUEUE, buffer, 16, 0, IPC_NOWAIT)), call(lambda: libc.msgget(IPC_PRIVATE, IPC_CREAT | 0o600)),
      call(attach), call(lambda: libc.shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0o600)),
      call(lambda: libc.semget(IPC_PRIVATE, 1, IPC_CREAT | 0o600)),
      call(lambda: syscall(ADD_KEY, b'user', b'tavrin-test', b'x', 1, SESSION)),
      call(lambda: syscall(REQUEST_KEY, b'user', b'tavrin-test', None, USER)),
      call(lambda: syscall(KEYCTL, 0, USER, 0)),
      'seen' if os.path.exists('/proc/TEST') else 'hidden')
)";
    std::string probe = script;
    for (const auto& [name, value] : {std::pair<std::string, int>{"QUEUE", objects.queue}, {"SEGMENT", objects.segment},
                                      {"TEST", getpid()}}) {
      for (auto at = probe.find(name); at != std::string::npos; at = probe.find(name)) {
        probe.replace(at, name.size(), std::to_string(value));
      }
    }
    std::string errors;
    auto [status, out] = runPython(road, workerProfile(folder.path(), 0), probe, &errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out, std::string("refused refused refused refused refused refused refused refused ") +
                       (road.spaces() ? "hidden" : "seen") + "\n")
        << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(0));
    EXPECT_EQ(objects.shared(), "secret");
    EXPECT_EQ(objects.queued(), "secret");
  }
}

// Before Landlock ABI 3 a file opened without write access could be emptied:
// by path, by O_TRUNC with a read-only or no access mode, through openat2.
// The worker's own folder keeps its writes (an open for writing truncates).
TEST(WorkerReach, EmptiesNoFileOutsideItsFolder) {
  for (const auto& road : allRoads()) {
    SCOPED_TRACE(road.name());
    TempDir folder;
    TempDir outside;
    openUp(folder.path());
    openUp(outside.path());
    const auto victim = outside / "thesis.txt";
    writeFile(victim, "chapter one");
    chmod(victim.c_str(), 0666);
    giveTo(victim, road);
    const std::string script = R"(
import ctypes, errno, os
libc = ctypes.CDLL(None, use_errno=True)
victim, own = ')" + victim.string() + "', '" + (folder / "own").string() + R"('
def attempt(f):
    try:
        f()
        return 'ok'
    except OSError as e:
        return 'refused' if e.errno in (errno.EACCES, errno.EPERM, errno.EROFS) else 'absent' if e.errno == errno.ENOSYS else 'error-%d' % e.errno
def opened(flags):
    os.close(os.open(victim, flags))
class OpenHow(ctypes.Structure):
    _fields_ = [('flags', ctypes.c_uint64), ('mode', ctypes.c_uint64), ('resolve', ctypes.c_uint64)]
def openat2():
    how = OpenHow(os.O_RDONLY | os.O_TRUNC, 0, 0)
    fd = libc.syscall(437, -100, victim.encode(), ctypes.byref(how), ctypes.sizeof(how))
    if fd < 0:
        raise OSError(ctypes.get_errno(), 'openat2')
    os.close(fd)
def rewrite():
    with open(own, 'w') as f:
        f.write('longer text')
    with open(own, 'w') as f:
        f.write('new')
    with open(own, 'r+') as f:
        f.truncate(2)
outside = [attempt(lambda: os.truncate(victim, 0)), attempt(lambda: opened(os.O_RDONLY | os.O_TRUNC)),
           attempt(lambda: opened(os.O_ACCMODE | os.O_TRUNC)), attempt(openat2)]
print(' '.join(outside), '|', attempt(rewrite), open(own).read(), attempt(lambda: os.truncate(own, 1)))
)";
    std::string errors;
    auto [status, out] = runPython(road, workerProfile(folder.path(), 0), script, &errors);
    EXPECT_EQ(status, 0) << errors;
    // Without Landlock's truncate right, seccomp refuses truncation by path everywhere.
    const bool landlockTruncates = road.abi() >= 3;
    EXPECT_EQ(out, std::string("refused refused refused ") + (landlockTruncates ? "refused" : "absent") +
                       " | ok ne " + (landlockTruncates ? "ok" : "refused") + "\n")
        << errors;
    EXPECT_EQ(firstLine(errors), road.holdings(0));
    EXPECT_EQ(readFile(victim), "chapter one");
  }
}

}  // namespace
}  // namespace tavrin::testing
