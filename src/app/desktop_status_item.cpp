#include "app/desktop_status_item.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/bundle.h"

#include "platform/desktop/app_lifecycle.h"
#include "platform/run_loop.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/image.h"

#if defined(TAVRIN_HAVE_SDBUS)
#include "platform/dbus/status_notifier_item.h"
#endif
#if defined(TAVRIN_HAVE_X11)
#include "platform/x11/x_display.h"
#include "platform/x11/x_screen_layout.h"
#include "platform/x11/xembed_tray_icon.h"
#endif

namespace tavrin {

struct DesktopStatusItem::Shown {
#if defined(TAVRIN_HAVE_SDBUS)
  std::unique_ptr<platform::dbus::StatusNotifierItem> notifier;
#endif
#if defined(TAVRIN_HAVE_X11)
  std::unique_ptr<platform::x11::XDisplay> display;
  std::unique_ptr<platform::x11::XEmbedTrayIcon> trayIcon;
  platform::SourceHandle events;
#endif
  std::string displayName;
  std::string title;
  bool placed = false;
  platform::TimerHandle timer;
  // Where the last click asked for a menu.
  int menuX = 0;
  int menuY = 0;
  // Expires with the item, for work posted on its behalf.
  std::shared_ptr<void> lifetime = std::make_shared<int>(0);
};

DesktopStatusItem::DesktopStatusItem(platform::StatusItem& item) : item_(item), shown_(std::make_unique<Shown>()) {}

std::unique_ptr<DesktopStatusItem> DesktopStatusItem::show(platform::StatusItem& item,
                                                           std::function<platform::MenuPtr()> menu,
                                                           const std::string& display, MenuOpener openMenu) {
  std::unique_ptr<DesktopStatusItem> shown(new DesktopStatusItem(item));
  shown->shown_->displayName = display;
  if (openMenu) {
    Shown* place = shown->shown_.get();
    item.setMenuPresenter([place, openMenu](platform::Menu& m) { openMenu(m, place->menuX, place->menuY); });
  }
  // Both trays are watched: one that comes later (the panel starts after us) gets the icon then.
  const bool onBus = shown->showOnBus(std::move(menu));
  // Watched even while the bus shows the item: the X tray may be the one left.
  const bool inTray = shown->showInTray(display);
  shown->shown_->placed = onBus || inTray;
  shown->follow();
  return shown;
}

DesktopStatusItem::~DesktopStatusItem() {
  item_.setMenuPresenter(nullptr);
  item_.setChangeObserver(nullptr);
  shown_->timer.invalidate();
#if defined(TAVRIN_HAVE_X11)
  shown_->events.cancel();
#endif
}

bool DesktopStatusItem::placed() const { return shown_->placed; }

bool DesktopStatusItem::showOnBus(std::function<platform::MenuPtr()> menu) {
#if defined(TAVRIN_HAVE_SDBUS)
  auto notifier = platform::dbus::StatusNotifierItem::start(item_);
  if (!notifier) {
    std::fprintf(stderr, "tavrin: status item: %s\n", notifier.error().message.c_str());
    return false;
  }
  (*notifier)->setMenuSource(std::move(menu));
  (*notifier)->setActivateHandler([this](int x, int y) {
    placeAroundClick(x, y);
    clickAs(1, x, y);
  });
  (*notifier)->setContextMenuHandler([this](int x, int y) { clickAs(3, x, y); });
  if (const auto theme = iconTheme()) (*notifier)->setIconTheme(theme->string(), "tavrin");
  // A watcher that comes takes the item from an X tray, as at start: a panel
  // that has both (xfce4-panel) may leave a late XEmbed icon hidden offscreen.
  (*notifier)->setWatcherHandler([this] {
    if (!shown_->notifier->registerWithWatcher()) return;
#if defined(TAVRIN_HAVE_X11)
    if (shown_->trayIcon) shown_->trayIcon->undock();
#endif
  });
  // The panel that showed it ended: an X tray that is there takes the icon.
  (*notifier)->setWatcherGoneHandler([this] {
#if defined(TAVRIN_HAVE_X11)
    if (shown_->trayIcon) shown_->trayIcon->dockIfTray();
#endif
  });
  const bool registered = (*notifier)->registerWithWatcher();
  shown_->notifier = std::move(*notifier);
  return registered;
#else
  (void)menu;
  return false;
#endif
}

bool DesktopStatusItem::showInTray(const std::string& display) {
#if defined(TAVRIN_HAVE_X11)
  auto connection = platform::x11::XDisplay::open(display);
  if (!connection) return false;
  shown_->display = std::move(*connection);
  platform::x11::XEmbedTrayIcon::Hooks hooks;
  hooks.clicked = [this](unsigned button, int x, int y) {
    placeOverTrayIcon();
    clickAs(button, x, y);
  };
  // A status item a watcher already shows needs no second icon.
  hooks.mayDock = [this] {
#if defined(TAVRIN_HAVE_SDBUS)
    if (shown_->notifier && shown_->notifier->registered()) return false;
#endif
    return true;
  };
  // The tray that showed it ended: a status notifier watcher that is there takes the item.
  hooks.trayGone = [this] {
#if defined(TAVRIN_HAVE_SDBUS)
    if (shown_->notifier && !shown_->notifier->registered()) shown_->notifier->registerWithWatcher();
#endif
  };
  shown_->trayIcon = platform::x11::XEmbedTrayIcon::create(*shown_->display, std::move(hooks));
  shown_->trayIcon->setIconSource([this](int side) -> std::vector<std::uint8_t> {
    const auto* button = item_.button();
    if (button == nullptr || !button->image()) return {};
    const double points = side;
    return button->image()->withSize(platform::Size{points, points}).rasterize(1.0).rgba();
  });
  platform::x11::XEmbedTrayIcon* raw = shown_->trayIcon.get();
  shown_->events = platform::RunLoop::main().addReadSource(shown_->display->fd(), [raw] { raw->pump(); });
  return shown_->trayIcon->manager() != 0;
#else
  (void)display;
  return false;
#endif
}

// The installed icon theme folder beside the program, when the mark is in it.
std::optional<std::filesystem::path> DesktopStatusItem::iconTheme() {
  const auto resources = platform::Bundle::main().resourcePath();
  if (!resources) return std::nullopt;
  const auto folder = *resources / "icons";
  std::error_code error;
  if (!std::filesystem::exists(folder / "hicolor" / "22x22" / "apps" / "tavrin.png", error)) return std::nullopt;
  return folder;
}

// The item's own window never shows; it stands where the tray icon is, so
// what opens against the item's button (the quick controls) opens there.
void DesktopStatusItem::placeOverTrayIcon() {
#if defined(TAVRIN_HAVE_X11)
  if (!shown_->trayIcon) return;
  const auto icon = shown_->trayIcon->rootFrame();
  placeAt(icon.x, icon.y, icon.width, icon.height);
#endif
}

// The item's window over a rectangle of root pixels (a status notifier
// host says only where it was clicked): the monitor and the work area the
// quick controls keep to are the ones there.
void DesktopStatusItem::placeAt(int x, int y, int width, int height) {
#if defined(TAVRIN_HAVE_X11)
  platform::Window* window = item_.window();
  if (!window || width <= 0 || height <= 0) return;
  if (!shown_->display) {
    auto connection = platform::x11::XDisplay::open(shown_->displayName);
    if (!connection) return;
    shown_->display = std::move(*connection);
  }
  const auto layout = platform::x11::XScreenLayout::read(*shown_->display);
  const platform::Point bottomLeft = layout.toGlobal(x, y + height);
  window->setFrame(platform::Rect(bottomLeft.x, bottomLeft.y, width / layout.scale, height / layout.scale));
#else
  (void)x, (void)y, (void)width, (void)height;
#endif
}

// A status notifier host says only where it was clicked. The icon is taken
// to be the square of the panel's thickness there (the panel is the window
// under the click), so a later press can be told to be on it.
void DesktopStatusItem::placeAroundClick(int x, int y) {
#if defined(TAVRIN_HAVE_X11)
  int side = 24;
  if (shown_->display) {
    Display* d = shown_->display->get();
    int inX = 0, inY = 0;
    ::Window panel = 0;
    XWindowAttributes a{};
    if (XTranslateCoordinates(d, shown_->display->root(), shown_->display->root(), x, y, &inX, &inY, &panel) && panel &&
        XGetWindowAttributes(d, panel, &a)) {
      const int thin = std::min(a.width, a.height);
      if (thin > 0 && 2 * thin <= std::max(a.width, a.height)) {
        // A strip: the icon spans its thickness, centred on the click along it.
        if (a.width >= a.height) return placeAt(x - thin / 2, a.y, thin, thin);
        return placeAt(a.x, y - thin / 2, thin, thin);
      }
    }
  }
  placeAt(x - side / 2, y - side / 2, side, side);
#else
  placeAt(x, y, 1, 1);
#endif
}

// A press that closed the quick controls (or a menu) lands nowhere else; on
// the icon a right one opens the status menu, as on a closed item.
void DesktopStatusItem::pressedThrough(unsigned button, int x, int y) {
  if (button != 3 || !onIcon(x, y)) return;
  platform::RunLoop::main().async([this, x, y, alive = std::weak_ptr<void>(shown_->lifetime)] {
    if (alive.lock()) clickAs(3, x, y);
  });
}

bool DesktopStatusItem::onIcon(int x, int y) const {
#if defined(TAVRIN_HAVE_X11)
  if (shown_->trayIcon && shown_->trayIcon->manager() != 0) {
    const auto icon = shown_->trayIcon->rootFrame();
    return x >= icon.x && y >= icon.y && x < icon.x + icon.width && y < icon.y + icon.height;
  }
  const platform::Window* window = item_.window();
  if (window == nullptr || !shown_->display) return false;
  const auto layout = platform::x11::XScreenLayout::read(*shown_->display);
  const platform::Rect f = window->frame();
  const platform::Point topLeft = layout.toRoot(platform::Point{f.minX(), f.maxY()});
  return x >= topLeft.x && y >= topLeft.y && x < topLeft.x + f.width() * layout.scale &&
         y < topLeft.y + f.height() * layout.scale;
#else
  (void)x, (void)y;
  return false;
#endif
}

// A left click opens the quick controls, a right click the status menu, as the item decides.
void DesktopStatusItem::clickAs(unsigned button, int x, int y) {
  shown_->menuX = x;
  shown_->menuY = y;
  using Event = platform::ApplicationEvent;
  auto& lifecycle = platform::AppLifecycle::shared();
  const Event before = lifecycle.currentEvent();
  Event click;
  click.type = button == 3 ? Event::Type::rightMouseUp : Event::Type::leftMouseUp;
  lifecycle.setCurrentEvent(click);
  item_.click();
  lifecycle.setCurrentEvent(before);
}

// Trays read the title and the menu again when told they changed. The item
// says when it changed; a burst of changes is told once, on the next turn
// of the loop, so nothing wakes the application while it is idle.
void DesktopStatusItem::follow() {
  item_.setChangeObserver([this] {
    if (shown_->timer) return;
    shown_->timer = platform::RunLoop::main().scheduleOnce(0, [this] { tellTray(); });
  });
  tellTray();
}

void DesktopStatusItem::tellTray() {
  const auto* button = item_.button();
  const std::string now = button != nullptr && button->toolTip() ? *button->toolTip() : std::string();
  const bool titleChanged = now != shown_->title;
  shown_->title = now;
#if defined(TAVRIN_HAVE_SDBUS)
  if (shown_->notifier) {
    if (titleChanged) {
      shown_->notifier->changed();
    } else {
      shown_->notifier->menuChanged();
    }
  }
#endif
#if defined(TAVRIN_HAVE_X11)
  if (shown_->trayIcon && titleChanged) shown_->trayIcon->setTitle(now);
#endif
}

}  // namespace tavrin
