// StatusNotifierItem: the application's status item on the session bus, where
// desktop trays look for it. It exports the item (title and tooltip from the
// status item's button, its image drawn as the icon, activation as a click) and its menu
// (the com.canonical.dbusmenu layout of the item's menu; a clicked entry
// performs its action), and registers with the bus's StatusNotifierWatcher.
// Without a watcher nothing shows; that is logged once. Bus traffic is served
// on the main run loop. Main thread only; the item is borrowed.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/run_loop.h"
#include "platform/ui/status_item.h"

struct sd_bus;
struct sd_bus_slot;

namespace tavrin::platform::dbus {

class StatusNotifierItem {
 public:
  // Connects to the session bus at `address` (empty: the user's) and exports `item`.
  static Result<std::unique_ptr<StatusNotifierItem>> start(StatusItem& item, const std::string& address = {});
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Registers with the watcher; false (logged once) when the bus has none.
  bool registerWithWatcher();
  // Tells the tray the title, tooltip or menu changed.
  void changed();
  // Serves what the bus has queued.
  void pump();

  const std::string& busName() const { return busName_; }
  StatusItem& item() { return item_; }

 private:
  explicit StatusNotifierItem(StatusItem& item) : item_(item) {}

  StatusItem& item_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* itemSlot_ = nullptr;
  sd_bus_slot* menuSlot_ = nullptr;
  std::string busName_;
  unsigned revision_ = 1;
  bool missingWatcherLogged_ = false;
  SourceHandle source_;
};

}  // namespace tavrin::platform::dbus
