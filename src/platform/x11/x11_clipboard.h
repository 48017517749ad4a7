// X11Clipboard: the general pasteboard on the X11 CLIPBOARD selection.
// Publishing owns the selection and serves the items: every type they hold
// under its own name, the plain string as UTF8_STRING,
// "text/plain;charset=utf-8" and STRING, large data in INCR steps. Reading
// another owner takes every target it offers as bytes (the plain string also
// under the pasteboard's string type), with a bounded wait; an owner that does
// not answer is logged and reads as empty. XFixes counts the owner changes
// other applications make. Requests are served on the main run loop.
// Main thread only; the connections are borrowed and must outlive this.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/pasteboard.h"
#include "platform/desktop/pasteboard_backend.h"
#include "platform/x11/selection_reader.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

class X11Clipboard final : public PasteboardBackend {
 public:
  // `server` owns and serves the selection, `reader` reads other owners.
  X11Clipboard(XDisplay& server, XDisplay& reader);

  // Subscribes to owner changes; false without XFixes.
  bool start();
  // Handles one event of the server connection; false when it was not for this.
  bool handle(const XEvent& event);
  // Handles what the server connection has queued.
  void pump();

  std::optional<std::vector<PasteboardItem>> foreignItems() override;
  bool publish(const std::vector<PasteboardItem>& items) override;
  int foreignChanges() override;

  // How long a read of another owner may take in all.
  void setReadLimit(double seconds) { readLimit_ = seconds; }
  // Pieces larger than this go in INCR steps.
  void setChunkBytes(std::size_t bytes) { chunk_ = bytes; }

 private:
  struct Transfer {
    ::Window requestor;
    Atom property;
    Atom type;
    std::string data;
    std::size_t offset = 0;
  };
  void serve(const XSelectionRequestEvent& request);
  bool answer(const XSelectionRequestEvent& request, Atom property);
  std::optional<std::string> dataFor(const std::string& target) const;
  void sendTargets(::Window requestor, Atom property);
  void continueTransfer(::Window requestor, Atom property);

  XDisplay& server_;
  XDisplay& reader_;
  SelectionReader selectionReader_;
  Atom clipboard_;
  int fixesEvent_ = -1;
  int foreignChanges_ = 0;
  double readLimit_ = 1.5;
  std::size_t chunk_;
  std::vector<PasteboardItem> served_;
  std::vector<Transfer> transfers_;
};

}  // namespace tavrin::platform::x11
