// PasteboardBackend: a desktop's own clipboard behind a `Pasteboard`. With a
// backend installed the board publishes every write to the desktop and reads
// what another application put there; without one the board is a stand-in in
// memory. Called on the thread that uses the board (the main thread in the
// application); calls may wait on the desktop but only for a bounded time.
#pragma once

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
};

}  // namespace tavrin::platform
