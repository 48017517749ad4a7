// The model port's way out of the worker's network namespace. The relay is a
// small process forked before the namespace is made, so it stays on the host's
// network: it accepts on a listening socket that lives inside the worker's
// namespace (handed over a socket pair) and joins each connection to the
// host's loopback on the same port. Nothing else leaves the namespace. One
// process serves every connection (poll, no blocking write), at most 32 at a
// time: more wait in the listener's queue.
// The relay ends when its parent (the worker's supervisor) ends: it watches a
// pidfd; the supervisor also ends it with the worker. It holds none of the
// worker's standard streams.
#pragma once

#include <sys/types.h>

#include <string>

namespace tavrin::sandbox {

// Forks the relay; it waits on `control` for the listening socket. Returns the
// relay's pid, or -1 with errno set. The caller keeps `control`'s other end.
pid_t startLoopbackRelay(int control, int port);

// A socket listening on the calling process's loopback (inside the worker's
// namespace), or -1 with errno set.
int listenOnLoopback(int port);

// Sends the listening socket to the relay. Empty on success, else why not.
std::string handOverListener(int control, int listener);

}  // namespace tavrin::sandbox
