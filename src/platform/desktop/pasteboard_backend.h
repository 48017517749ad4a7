// PasteboardBackend: a desktop's own clipboard behind a `Pasteboard`. With a
// backend installed the board publishes every write to the desktop and reads
// what another application put there; without one the board is a stand-in in
// memory. Called on the thread that uses the board (the main thread in the
// application); calls may wait on the desktop but only for a bounded time.
// A backend may witness pastes: after `expectPaste` it reports, once, the
// first request another application makes for the text it holds (the only
// sign a desktop gives that a paste landed).
#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace tavrin::platform {

class PasteboardItem;

class PasteboardBackend {
 public:
  virtual ~PasteboardBackend() = default;
  // What another application holds on the desktop's clipboard, every type as
  // bytes; nothing while this process owns it (the board's own items count).
  virtual std::optional<std::vector<PasteboardItem>> foreignItems() = 0;
  // Makes these items the desktop's clipboard content, owned by this process.
  virtual bool publish(const std::vector<PasteboardItem>& items) = 0;
  // How often another application took the clipboard since the backend started.
  virtual int foreignChanges() = 0;

  // Whether this desktop tells when another application asks for the text.
  virtual bool witnessesPastes() const { return false; }
  // From now on the next request for the text runs `requested` once (on the
  // board's thread); a later call replaces an earlier one.
  virtual void expectPaste(std::function<void()> requested) { (void)requested; }
  // Forgets the expectation; nothing runs after this.
  virtual void stopExpectingPaste() {}

  // How handing the content to the desktop at exit went.
  enum class Handover { notOwner, saved, noManager, refused };
  // The process is about to end: while it owns the clipboard, lets the
  // desktop's clipboard keeper take a copy (waiting at most `seconds`).
  virtual Handover handOverAtExit(double seconds) {
    (void)seconds;
    return Handover::notOwner;
  }
};

}  // namespace tavrin::platform
