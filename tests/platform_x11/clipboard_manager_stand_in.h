// ClipboardManagerStandIn: the desktop's clipboard keeper in a test. It owns
// CLIPBOARD_MANAGER on a connection and thread of its own; asked to convert
// SAVE_TARGETS it reads every target of the clipboard's owner, answers, then
// owns CLIPBOARD itself and serves what it saved. Test support only.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/selection_reader.h"
#include "platform/x11/x_display.h"

namespace tavrin::testing {

// Two connections to one display split the work: display_ holds the window, receives requests and
// sends replies, while reader_ fetches the clipboard's contents during a save. Once constructed,
// the object lives on its worker thread, where serve() passes each SelectionRequest to answer(),
// which either saves and takes over CLIPBOARD or leaves the request to serveSaved(). The test's
// thread looks in through saveRequests(), an atomic, and saved(), which copies under mutex_.
class ClipboardManagerStandIn {
 public:
  using Entries = platform::x11::SelectionReader::Entries;

  explicit ClipboardManagerStandIn(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    reader_ = std::move(*platform::x11::XDisplay::open(display));
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD_MANAGER", False), window_, CurrentTime);
    // Waits until the server has processed the ownership, so a test finds the manager as soon as
    // the constructor returns. The thread starts only afterwards, when all that serve() uses is
    // set.
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardManagerStandIn() {
    stop_ = true;
    // The worker uses display_ until it ends, so the join must come before the close.
    thread_.join();
    XCloseDisplay(display_);
  }

  // Counts a request before its read begins, so a count of 1 does not yet mean that saved() holds
  // anything.
  int saveRequests() const { return saveRequests_; }
  Entries saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
  }

 private:
  std::string name(Atom atom) const {
    char* text = XGetAtomName(display_, atom);
    std::string result = text != nullptr ? text : "";
    if (text != nullptr) XFree(text);
    return result;
  }

  void serve() {
    while (!stop_) {
      // Polls only when Xlib's own queue is empty, since events already read from the socket would
      // not wake poll(). The 20 ms limit lets an idle loop notice stop_.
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
    // None tells the requestor that the conversion was refused; it stands unless a branch below
    // succeeds.
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    const std::string selection = name(request.selection);
    const std::string target = name(request.target);
    if (selection == "CLIPBOARD_MANAGER" && target == "SAVE_TARGETS") {
      ++saveRequests_;
      platform::x11::SelectionReader reader(*reader_);
      auto entries = reader.readAll(reader_->atom("CLIPBOARD"), 5);
      if (entries) {
        {
          // Held for the assignment only, so saved() never waits for the read itself.
          std::lock_guard lock(mutex_);
          saved_ = *entries;
        }
        reply.xselection.property = request.property;
      }
      XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
      // Ownership is taken only after the read: earlier, the conversions would come to this very
      // thread, which is busy reading. When the read fails, CLIPBOARD stays with its owner.
      if (entries) XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
      XFlush(display_);
      return;
    }
    if (selection == "CLIPBOARD") serveSaved(request, target, reply);
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  void serveSaved(const XSelectionRequestEvent& request, const std::string& target, XEvent& reply) {
    const Entries entries = saved();
    if (target == "TARGETS") {
      // Xlib takes format 32 data as an array of long, even where long has 64 bits. Two saved
      // entries give three atoms, TARGETS first.
      std::vector<long> atoms = {static_cast<long>(XInternAtom(display_, "TARGETS", False))};
      for (const auto& [type, bytes] : entries) atoms.push_back(static_cast<long>(XInternAtom(display_, type.c_str(), False)));
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      reply.xselection.property = request.property;
      return;
    }
    for (const auto& [type, bytes] : entries) {
      if (type != target) continue;
      XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      reply.xselection.property = request.property;
    }
  }

  Display* display_ = nullptr;
  std::unique_ptr<platform::x11::XDisplay> reader_;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> saveRequests_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  Entries saved_;
};

}  // namespace tavrin::testing
