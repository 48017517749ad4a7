#include "app/real_desktop.h"

#include <cstdio>

#include "app/desktop_status_item.h"
#include "platform/audio/audio_system.h"
#include "platform/ui/status_item.h"

#if defined(TAVRIN_HAVE_X11)
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x_alert_runner.h"
#include "platform/x11/x_pop_up_menu.h"
#include "platform/x11/x_window_server.h"
#endif
#if defined(TAVRIN_HAVE_PULSE)
#include "platform/pulse/pulse_microphones.h"
#endif
#if defined(TAVRIN_HAVE_SDBUS)
#include "platform/dbus/appearance_portal.h"
#include "platform/dbus/logind_sleep_watcher.h"
#include "platform/desktop/workspace.h"
#endif

namespace tavrin {

struct RealDesktop::Services {
#if defined(TAVRIN_HAVE_X11)
  std::unique_ptr<platform::x11::X11Desktop> x11;
  // The windows on screen; alerts answered by a person; menus on screen.
  std::unique_ptr<platform::x11::XWindowServer> windows;
  std::unique_ptr<platform::x11::XAlertRunner> alerts;
  std::unique_ptr<platform::x11::XPopUpMenu> menus;
#endif
  // The sound server's microphones replace the described ones for the whole run.
  std::unique_ptr<platform::AudioSystem> audio;
  std::unique_ptr<platform::SharedAudioSystemOverride> audioOverride;
#if defined(TAVRIN_HAVE_PULSE)
  std::unique_ptr<platform::pulse::PulseMicrophones> microphones;
#endif
  std::string display;
  std::unique_ptr<DesktopStatusItem> statusItem;
  bool statusItemTried = false;
#if defined(TAVRIN_HAVE_SDBUS)
  std::unique_ptr<platform::dbus::LogindSleepWatcher> sleepWatcher;
  std::unique_ptr<platform::dbus::AppearancePortal> appearance;
#endif
  void startMicrophones();
  void followSleep();
};

void RealDesktop::Services::startMicrophones() {
  audio = std::make_unique<platform::AudioSystem>();
  audioOverride = std::make_unique<platform::SharedAudioSystemOverride>(*audio);
#if defined(TAVRIN_HAVE_PULSE)
  auto connected = platform::pulse::PulseMicrophones::connect(*audio);
  if (!connected) {
    std::fprintf(stderr, "tavrin: sound server: %s; no microphone until one runs\n", connected.error().message.c_str());
    return;
  }
  microphones = std::move(*connected);
#else
  std::fprintf(stderr, "tavrin: sound server: this build has no sound-server support (libpulse-dev); no microphone\n");
#endif
}

// logind's sleep and wake reach the application as the workspace's
// notifications, so a take ends (its audio kept) before the computer sleeps.
void RealDesktop::Services::followSleep() {
#if defined(TAVRIN_HAVE_SDBUS)
  platform::dbus::LogindSleepWatcher::Hooks hooks;
  hooks.willSleep = [] { platform::Workspace::shared().post(platform::WorkspaceNotification::willSleep); };
  hooks.didWake = [] { platform::Workspace::shared().post(platform::WorkspaceNotification::didWake); };
  auto watcher = platform::dbus::LogindSleepWatcher::start(std::move(hooks));
  if (!watcher) {
    std::fprintf(stderr, "tavrin: sleep: %s; sleep and wake are not followed\n", watcher.error().message.c_str());
    return;
  }
  sleepWatcher = std::move(*watcher);
#endif
}

RealDesktop::RealDesktop() : services_(std::make_unique<Services>()) {}

RealDesktop::~RealDesktop() {
#if defined(TAVRIN_HAVE_X11)
  if (services_->menus) platform::Menu::setPopUpPresenter(nullptr);
#endif
}

void RealDesktop::showStatusItem(std::function<platform::MenuPtr()> menu) {
  const auto& items = platform::StatusBar::system().items();
  if (items.empty() || services_->statusItemTried) return;
  services_->statusItemTried = true;
  DesktopStatusItem::MenuOpener openMenu;
#if defined(TAVRIN_HAVE_X11)
  if (auto* menus = services_->menus.get()) {
    openMenu = [menus](platform::Menu& m, int x, int y) { menus->openAtRootPixel(m, x, y); };
  }
#endif
  services_->statusItem =
      DesktopStatusItem::show(*items.front(), std::move(menu), services_->display, std::move(openMenu));
}

platform::Result<std::unique_ptr<RealDesktop>> RealDesktop::start(const DesktopBackendChoice& choice) {
  if (choice.backend != DesktopBackend::x11) return std::unique_ptr<RealDesktop>();
  std::unique_ptr<RealDesktop> desktop(new RealDesktop());
  desktop->services_->display = choice.display;
#if defined(TAVRIN_HAVE_X11)
  auto x11 = platform::x11::X11Desktop::start(choice.display);
  if (!x11) return x11.error();
  desktop->services_->x11 = std::move(*x11);
  auto windows = platform::x11::XWindowServer::start(choice.display);
  if (!windows) return windows.error();
  desktop->services_->windows = std::move(*windows);
  desktop->services_->alerts = std::make_unique<platform::x11::XAlertRunner>(*desktop->services_->windows);
  desktop->services_->menus = std::make_unique<platform::x11::XPopUpMenu>(*desktop->services_->windows);
  // Menus popped up by the application (the quick controls' languages) open on screen too.
  platform::Menu::setPopUpPresenter([menus = desktop->services_->menus.get()](platform::Menu& menu, platform::Point at) {
    auto held = menu.weak_from_this().lock();
    if (!held) return;  // only a shared menu outlives its own pop-up
    menus->open(menu, at, [held](std::optional<std::size_t> index) {
      if (index) held->performActionForItemAt(*index);
    });
  });
#endif
  desktop->services_->startMicrophones();
  desktop->services_->followSleep();
#if defined(TAVRIN_HAVE_SDBUS)
  // Light or dark as the desktop prefers; without a session bus it stays light.
  if (auto portal = platform::dbus::AppearancePortal::start()) desktop->services_->appearance = std::move(*portal);
#endif
  return desktop;
}

}  // namespace tavrin
