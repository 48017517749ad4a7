// The process the application started, once the worker runs as its child. It
// leads the process group the application watches and signals, turns a stop
// signal (or the application's end) into the worker's end, and, as the
// subreaper of everything the worker starts, ends every descendant before it
// exits: a process that left the worker's group or session still has the
// supervisor as an ancestor. Where the worker is the first process of its own
// pid namespace, the kernel ends that namespace with it; the sweep then ends
// what lives outside it (the loopback relay). It exits as the worker did, and
// only once nothing it started is left.
#pragma once

#include <sys/types.h>

namespace tavrin::sandbox {

// Call before the worker is forked, so that its orphans come here.
bool becomeSubreaper();

// `boundProcesses`: where the kernel does not count the worker's processes
// (root), the supervisor does, and ends the worker and everything it started
// once more than kMaxProcesses live.
[[noreturn]] void supervise(pid_t worker, bool boundProcesses);

}  // namespace tavrin::sandbox
