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

#include <string>

namespace tavrin::sandbox {

// Call before the worker is forked, so that its orphans come here.
bool becomeSubreaper();

// Every 100 ms it also checks the worker's bounds, ending the worker (and
// saying why on standard error, the worker's error log) when:
// - `boundProcesses` (root, whose processes the kernel does not count) and its
//   tree holds more than kMaxProcesses;
// - the file system holding `folder` has less than kSpaceReserve free after
//   having had more during the worker's life: recordings keep that space. A
//   disk already that full at the start is not the worker's doing.
[[noreturn]] void supervise(pid_t worker, bool boundProcesses, const std::string& folder);

}  // namespace tavrin::sandbox
