// DesktopStatusItem: the application's status item on the person's desktop:
// a StatusNotifierItem when the session bus has a watcher, else an icon in
// the X system tray (XEmbed), else nowhere (`placed` says which); both are
// watched, so a tray that starts later shows the icon then. A click stands
// the item's own window where the tray was clicked, so what opens against
// it opens there. It follows the item's tooltip and the status menu when
// the item says they changed (never by polling). A click in the
// X tray, or a tray's request for the context menu, plays the item's click
// as that mouse button; a menu the click opens is shown on screen at that
// place by the menu opener. Main thread only; the item is borrowed and
// outlives it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/menu.h"
#include "platform/ui/status_item.h"

namespace tavrin {

class DesktopStatusItem {
 public:
  // Shows a menu on screen with its top-left corner at a root pixel.
  using MenuOpener = std::function<void(platform::Menu& menu, int x, int y)>;
  // `menu` is the menu to export (the status menu is attached to the item
  // only while it opens); `display` is the X display for the tray fallback;
  // `openMenu` may be empty (menus then only play their opening).
  static std::unique_ptr<DesktopStatusItem> show(platform::StatusItem& item, std::function<platform::MenuPtr()> menu,
                                                 const std::string& display, MenuOpener openMenu = {});
  ~DesktopStatusItem();
  // Whether a tray took the icon when it was shown.
  bool placed() const;
  // A press (X button, root pixel) that closed the quick controls or a menu
  // and reached nothing else: a right one on the icon opens the status menu.
  void pressedThrough(unsigned button, int x, int y);
  DesktopStatusItem(const DesktopStatusItem&) = delete;
  DesktopStatusItem& operator=(const DesktopStatusItem&) = delete;

 private:
  explicit DesktopStatusItem(platform::StatusItem& item);
  static std::optional<std::filesystem::path> iconTheme();
  bool showOnBus(std::function<platform::MenuPtr()> menu);
  bool showInTray(const std::string& display);
  void follow();
  // Hands the current tooltip and menu to the tray.
  void tellTray();
  void placeOverTrayIcon();
  // Over root pixels (x, y, width, height).
  void placeAt(int x, int y, int width, int height);
  // Over the icon a status notifier host was clicked on at a root pixel.
  void placeAroundClick(int x, int y);
  // Whether a root pixel lies on the icon.
  bool onIcon(int x, int y) const;
  // Plays a click of the X button `button` released at a root pixel.
  void clickAs(unsigned button, int x, int y);

  platform::StatusItem& item_;
  struct Shown;
  std::unique_ptr<Shown> shown_;
};

}  // namespace tavrin
