// ForeignOwner: another application holding CLIPBOARD (or another selection) in a test, on a
// connection and thread of its own. It serves the given targets (and
// TARGETS), or never answers at all. Test support only.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin::testing {

// Plays the owner's side of a selection transfer: the constructor claims the selection, then a
// worker thread turns each SelectionRequest into a property on the requestor's window and a
// SelectionNotify. With Answers::never no thread is started, so the selection has an owner but
// requests stay unread and the requestor has to give up by itself. entries_ is not changed after
// construction, so the worker reads it without a lock; stop_ is what the two threads share while
// running.
class ForeignOwner {
 public:
  enum class Answers { yes, never };
  using Entries = std::vector<std::pair<std::string, std::string>>;

  ForeignOwner(const std::string& display, Entries entries, Answers answers = Answers::yes,
               const char* selection = "CLIPBOARD")
      : entries_(std::move(entries)) {
    display_ = XOpenDisplay(display.c_str());
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, selection, False), window_, CurrentTime);
    // The selection is owned on the server before the constructor returns, so a test may ask for
    // it straight away.
    XSync(display_, False);
    if (answers == Answers::yes) thread_ = std::thread([this] { serve(); });
  }
  ~ForeignOwner() {
    stop_ = true;
    // Without a worker the thread is not joinable, and join() would throw.
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(display_);
  }

 private:
  void serve() {
    while (!stop_) {
      // XPending() also flushes output and reads what has arrived, so poll() sleeps only when
      // nothing is queued, for at most 20 ms before stop_ is looked at again.
      if (XPending(display_) == 0) {
        pollfd entry = {ConnectionNumber(display_), POLLIN, 0};
        ::poll(&entry, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionRequest) answer(event.xselectionrequest);
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    // Stays None, a refusal, for a target that no entry names.
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    char* name = XGetAtomName(display_, request.target);
    const std::string target = name;
    XFree(name);
    if (target == "TARGETS") {
      std::vector<long> atoms = {static_cast<long>(XInternAtom(display_, "TARGETS", False))};
      for (const auto& [type, bytes] : entries_) atoms.push_back(static_cast<long>(XInternAtom(display_, type.c_str(), False)));
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      reply.xselection.property = request.property;
    }
    // Goes through all entries, so with a target listed twice, as "a" and then "b", the later
    // write replaces the first and the requestor gets "b".
    for (const auto& [type, bytes] : entries_) {
      if (type != target) continue;
      XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      reply.xselection.property = request.property;
    }
    // Sent after the property is written, because the requestor reads it on receiving this event.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  Entries entries_;
  Display* display_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavrin::testing
