// StatusNotifierItem: the application's status item on the session bus, where
// desktop trays look for it. It exports the item (title and tooltip from the
// status item's button, its image drawn as the icon, activation as a click) and its menu
// (the com.canonical.dbusmenu layout of the item's menu, one level of
// submenus deep; a clicked entry performs its action; the tray is told when
// the layout changed), and registers with the bus's StatusNotifierWatcher.
// A tray that asks the item to draw its own context menu reaches the
// context-menu hook with the root pixel to open it at.
// The icon is the button's image at the sizes trays pick from, and a name in
// the icon theme folder it is given. Without a watcher nothing shows; the
// caller may fall back to another tray, and a watcher that appears later is
// reported (or registered with), as is one that goes away. Bus traffic is served
// on the main run loop. Main thread only; the item is borrowed.
#pragma once

#include <functional>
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

  // Registers with the watcher; false when the bus has none.
  bool registerWithWatcher();
  bool registered() const { return registered_; }
  // A watcher took its name on the bus: the handler decides (none: register).
  void setWatcherHandler(std::function<void()> handler) { watcherHandler_ = std::move(handler); }
  void watcherAppeared();
  // The watcher left the bus (the panel ended): the item shows nowhere until
  // one comes back; the handler may show it elsewhere.
  void setWatcherGoneHandler(std::function<void()> handler) { watcherGoneHandler_ = std::move(handler); }
  void watcherVanished();
  // The folder trays look the icon name up in (an icon theme's root) and the name.
  void setIconTheme(std::string themePath, std::string iconName);
  const std::string& iconThemePath() const { return iconThemePath_; }
  const std::string& iconName() const { return iconName_; }
  // Tells the tray the title, tooltip or icon changed (and the menu, when it did).
  void changed();
  // Tells the tray to read the menu again when its layout differs from the
  // one last exported; true when it did.
  bool menuChanged();
  // The menu to export; none: the item's own.
  void setMenuSource(std::function<MenuPtr()> source) {
    menuSource_ = std::move(source);
    menuChanged();
  }
  MenuPtr menu() const;
  // Hears the tray's Activate call (a plain click at root pixel x, y);
  // none: the item is clicked.
  void setActivateHandler(std::function<void(int x, int y)> handler) { activate_ = std::move(handler); }
  void activateAt(int x, int y) {
    if (activate_) {
      activate_(x, y);
    } else {
      item_.click();
    }
  }
  // Hears the tray's ContextMenu call (root pixel x, y); none: it is ignored.
  void setContextMenuHandler(std::function<void(int x, int y)> handler) { contextMenu_ = std::move(handler); }
  void contextMenuAt(int x, int y) {
    if (contextMenu_) contextMenu_(x, y);
  }
  // Expires with the item, for work queued on its behalf.
  std::weak_ptr<void> lifetime() const { return alive_; }
  unsigned menuRevision() const { return revision_; }
  // Serves what the bus has queued.
  void pump();

  const std::string& busName() const { return busName_; }
  StatusItem& item() { return item_; }

 private:
  explicit StatusNotifierItem(StatusItem& item) : item_(item) {}
  // What the tray sees of the menu, to tell a changed layout.
  std::string layoutText() const;

  StatusItem& item_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* itemSlot_ = nullptr;
  sd_bus_slot* menuSlot_ = nullptr;
  sd_bus_slot* watcherSlot_ = nullptr;
  bool registered_ = false;
  std::function<void()> watcherHandler_;
  std::function<void()> watcherGoneHandler_;
  std::string iconThemePath_;
  // Stock themes have only the symbolic form of the microphone.
  std::string iconName_ = "audio-input-microphone-symbolic";
  std::string busName_;
  std::function<MenuPtr()> menuSource_;
  std::function<void(int, int)> activate_;
  std::function<void(int, int)> contextMenu_;
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
  std::string exportedLayout_;
  unsigned revision_ = 1;
  SourceHandle source_;
};

}  // namespace tavrin::platform::dbus
