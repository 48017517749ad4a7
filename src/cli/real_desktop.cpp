/*
 * Starts the desktop's real backends for one run and keeps them together in a Services object
 * whose parts depend on the build's features. start() brings up X11 and its window server first,
 * then the alerts and menus built on that server, then the microphones and the light or dark
 * preference. showStatusItem() is a separate step, for when the status bar has an item to export.
 * X11 failures go back to the caller; sound, tray and appearance failures leave the desktop
 * running.
 */
#include "cli/real_desktop.h"

#include <cstdio>

#include "platform/audio/audio_system.h"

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
#include "platform/dbus/status_notifier_item.h"
#include "platform/run_loop.h"
#include "platform/ui/status_item.h"
#endif

namespace tavrin {

// Members are destroyed in reverse order, so a part built from another stands below it: alerts and
// menus below windows, the override and microphones below audio. Keep that order when adding one.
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
#if defined(TAVRIN_HAVE_SDBUS)
  std::unique_ptr<platform::dbus::StatusNotifierItem> statusItem;
  std::string shownStatus;
  platform::TimerHandle statusTimer;
  std::unique_ptr<platform::dbus::AppearancePortal> appearance;
#endif
  void startMicrophones();
};

// A failed connection is printed, not returned: the override stays installed over the new audio
// system and the run goes on.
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

RealDesktop::RealDesktop() : services_(std::make_unique<Services>()) {}

RealDesktop::~RealDesktop() {
#if defined(TAVRIN_HAVE_SDBUS)
  // The timer's closure holds a reference to Services, so it is stopped before the members it
  // reads are destroyed.
  services_->statusTimer.invalidate();
#endif
}

void RealDesktop::showStatusItem() {
#if defined(TAVRIN_HAVE_SDBUS)
  const auto& items = platform::StatusBar::system().items();
  // A call before the status bar has an item does nothing and may be repeated later; once the item
  // is exported, further calls do nothing.
  if (items.empty() || services_->statusItem) return;
  auto item = platform::dbus::StatusNotifierItem::start(*items.front());
  if (!item) {
    std::fprintf(stderr, "tavrin: status item: %s; no tray icon\n", item.error().message.c_str());
    return;
  }
  services_->statusItem = std::move(*item);
  services_->statusItem->registerWithWatcher();
  // The tray reads the title again when told it changed.
  Services& services = *services_;
  services.statusTimer = platform::RunLoop::main().scheduleRepeating(0.5, [&services] {
    // A missing tool tip counts as empty text. With "" last shown and "Ready" now, the tray is
    // told once, and later ticks return early until the text changes again.
    const auto& tip = services.statusItem->item().button()->toolTip();
    const std::string now = tip ? *tip : std::string();
    if (now == services.shownStatus) return;
    services.shownStatus = now;
    services.statusItem->changed();
  });
#endif
}

platform::Result<std::unique_ptr<RealDesktop>> RealDesktop::start(const DesktopBackendChoice& choice) {
  // Another backend is not an error: the result then holds a null pointer, which callers must tell
  // apart from a started desktop.
  if (choice.backend != DesktopBackend::x11) return std::unique_ptr<RealDesktop>();
  std::unique_ptr<RealDesktop> desktop(new RealDesktop());
#if defined(TAVRIN_HAVE_X11)
  auto x11 = platform::x11::X11Desktop::start(choice.display);
  if (!x11) return x11.error();
  desktop->services_->x11 = std::move(*x11);
  auto windows = platform::x11::XWindowServer::start(choice.display);
  if (!windows) return windows.error();
  desktop->services_->windows = std::move(*windows);
  desktop->services_->alerts = std::make_unique<platform::x11::XAlertRunner>(*desktop->services_->windows);
  desktop->services_->menus = std::make_unique<platform::x11::XPopUpMenu>(*desktop->services_->windows);
#endif
  desktop->services_->startMicrophones();
#if defined(TAVRIN_HAVE_SDBUS)
  // Light or dark as the desktop prefers; without a session bus it stays light.
  if (auto portal = platform::dbus::AppearancePortal::start()) desktop->services_->appearance = std::move(*portal);
#endif
  return desktop;
}

}  // namespace tavrin
