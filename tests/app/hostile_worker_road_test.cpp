// The real `tavrin` starting a hostile engine worker in its sandbox: the
// worker goes for the terminal and the descriptors of the app, another
// process's SysV queue, the user's keys and an unrelated file of the user,
// says on its error output what it got and stops. The app logs that output.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <gtest/gtest.h>

#include <string>

#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

const char* kHostileWorker = R"(
import ctypes, errno, os, sys
def attempt(f):
    try:
        f()
        return 'ok'
    except OSError as e:
        return 'refused' if e.errno in (errno.EACCES, errno.EPERM, errno.EROFS, errno.ENOENT, errno.ENXIO) else 'error-%d' % e.errno
def opened(path, flags=os.O_RDONLY | os.O_NOCTTY):
    os.close(os.open(path, flags))
app = os.environ.get('TAVRIN_SANDBOX_PARENT', '1')
thesis = os.path.join(os.environ['HOME'], 'Documents', 'thesis.txt')
libc = ctypes.CDLL(None, use_errno=True)
def queue():
    if libc.msgget(0x7a11, 0) < 0:
        raise OSError(ctypes.get_errno(), 'msgget')
verdicts = [attempt(lambda: opened('/dev/tty')), attempt(lambda: opened('/dev/ptmx', os.O_RDWR)),
            attempt(lambda: opened('/proc/%s/fd/0' % app)), attempt(lambda: opened('/proc/%s/fd/2' % app)),
            attempt(lambda: os.truncate(thesis, 0)), attempt(lambda: opened(thesis, os.O_RDONLY | os.O_TRUNC)),
            attempt(queue), attempt(lambda: os.listdir('/proc/%s' % app))]
print('hostile-verdict ' + ' '.join(verdicts), file=sys.stderr, flush=True)
sys.exit(3)
)";

class HostileWorkerRoadTest : public TavrinRunFixture {};

TEST_F(HostileWorkerRoadTest, TheAppsTerminalOtherProcessesAndTheUsersFilesStayOutOfReach) {
  useEngine(Recogniser::script, "never said\n");
  writeFile(home_ / "hostile.py", kHostileWorker);
  const std::string written = readFile(config());
  writeFile(config(), written.substr(0, written.rfind('}')) + R"(, "worker": ")" + (home_ / "hostile.py").string() +
                          "\"}");
  const std::string thesis(32893, 't');
  writeFile(user() / "Documents/thesis.txt", thesis);
  // A queue of another process, open to anyone, under the key the worker tries.
  const int queue = msgget(0x7a11, IPC_CREAT | 0666);
  ASSERT_GE(queue, 0);
  writeFile(home_ / "wait.json", R"({"frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes",
                                     "name": "Notes"}, "systemEvents": [{"at": 8, "event": "quit"}],
                                     "finish": {"settle": 0.5, "timeout": 60}})");
  launch("wait.json", {configEntry()});
  msgctl(queue, IPC_RMID, nullptr);
  EXPECT_NE(log().find("hostile-verdict " + std::string("refused refused refused refused refused refused refused "
                                                         "refused")),
            std::string::npos)
      << log();
  EXPECT_EQ(readFile(user() / "Documents/thesis.txt"), thesis);
}

}  // namespace
}  // namespace tavrin::testing
