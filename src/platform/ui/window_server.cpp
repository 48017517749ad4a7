/*
 * Keeps one process-wide server pointer, null until install stores one, and never deletes what it
 * points to.
 */
#include "platform/ui/window_server.h"

namespace tavrin::platform {

namespace {
WindowServer*& slot() {
  static WindowServer* server = nullptr;
  return server;
}
}  // namespace

WindowServer* WindowServer::installed() { return slot(); }
void WindowServer::install(WindowServer* server) { slot() = server; }

}  // namespace tavrin::platform
