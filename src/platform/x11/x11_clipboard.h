// X11Clipboard: the general pasteboard on the X11 CLIPBOARD selection.
// Publishing owns the selection and serves the items: every type they hold
// under its own name, the plain string as UTF8_STRING,
// "text/plain;charset=utf-8" and STRING, large data in INCR steps. Reading
// another owner takes every target it offers as bytes (the plain string also
// under the pasteboard's string type), with a bounded wait; an owner that does
// not answer is logged and reads as empty. XFixes counts the owner changes
// other applications make. Requests are served on the main run loop.
// A request for a text target while a paste is expected witnesses it, and so
// does a read by this application's own window while it owns the text. At
// exit the content can go to the clipboard manager (CLIPBOARD_MANAGER,
// SAVE_TARGETS) with a bounded wait, serving its reads meanwhile.
// For a terminal that pastes PRIMARY (xterm's Shift+Insert) PRIMARY can be
// lent the text for one paste: its earlier content is read first and served
// again once the paste asked for the text or its expectation ends.
// Where a compositor bridges the X selections to its own windows (`setBridged`)
// it reads the new owner's text once, at once (on a loaded machine later,
// even before the keystroke); that read is never the paste, and no later
// clipboard read from the bridge's window is either (it reads again at
// times, and for native windows too): only PRIMARY lent, or an X window's
// own read, witnesses a paste there.
// `serveEarlyReads`, called just before the keystroke, serves what comes
// meanwhile without taking it for the paste.
// Main thread only; the connections are borrowed and must outlive this.
#pragma once

#include <cstddef>
#include <functional>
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
  bool witnessesPastes() const override { return true; }
  void expectPaste(std::function<void()> requested) override { expected_ = std::move(requested); }
  Handover handOverAtExit(double seconds) override;
  void stopExpectingPaste() override;

  // Owns PRIMARY with the clipboard's text until the next paste request or
  // the end of the expectation; false when the desktop refused it.
  bool lendPrimary();
  bool primaryLent() const { return primaryLent_; }
  // The next lending of PRIMARY lends `items` (the text another pasteboard
  // holds, a Wayland clipboard's) instead of this clipboard's.
  void loanForPrimary(std::vector<PasteboardItem> items) { primaryLoan_ = std::move(items); }
  // A compositor copies each new clipboard text once through its bridge:
  // from then on the first read of each published text is the bridge's.
  void setBridged() { bridged_ = true; }
  // Serves the requests that come right after taking the selections (a
  // compositor's bridge copying them), as no paste: until the bridge's read
  // of the clipboard's text has been served (maybe already, before this
  // call) and `quietSeconds` pass without another, at most `limitSeconds`.
  // A bridge's read not come by then is still taken for the bridge's when it
  // comes, and the paste expected is dropped: no read can then confirm it.
  void serveEarlyReads(double quietSeconds, double limitSeconds);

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
  const std::vector<PasteboardItem>& itemsOf(Atom selection) const;
  std::optional<std::string> dataFor(Atom selection, const std::string& target) const;
  void sendTargets(Atom selection, ::Window requestor, Atom property);
  void givePrimaryBack();
  void continueTransfer(::Window requestor, Atom property);

  XDisplay& server_;
  XDisplay& reader_;
  SelectionReader selectionReader_;
  Atom clipboard_;
  Atom primary_;
  int fixesEvent_ = -1;
  int foreignChanges_ = 0;
  double readLimit_ = 1.5;
  std::size_t chunk_;
  std::vector<PasteboardItem> served_;
  std::vector<Transfer> transfers_;
  std::function<void()> expected_;
  bool primaryLent_ = false;
  bool primaryOwned_ = false;
  bool early_ = false;               // requests now are the bridge's, not the paste's
  bool bridged_ = false;             // a compositor copies each new text once
  bool bridgeReadPending_ = false;   // the bridge's one read of the new text is still to come
  ::Window bridgeRequestor_ = 0;     // the window the bridge reads from, once it read
  Time ownedSince_ = CurrentTime;    // when the clipboard last became this application's
  std::vector<PasteboardItem> primaryItems_;  // PRIMARY's earlier content, served once given back
  std::vector<PasteboardItem> primaryLoan_;   // what PRIMARY lends, when not the clipboard's text
};

}  // namespace tavrin::platform::x11
