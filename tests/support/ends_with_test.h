// For a server a test forks for itself (a display, a sound server, a bus, a
// window manager): the child asks to be killed when the test process ends,
// however it ends, so a test that crashes or is killed leaves no server
// running. Called in the child, before its exec. Test support only.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tavrin::testing {

// `test` is the pid of the process that forked (read before the fork).
inline void endWithTest(pid_t test) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The test ended between the fork and the request: nothing would end this child.
  if (::getppid() != test) ::_exit(127);
}

}  // namespace tavrin::testing
