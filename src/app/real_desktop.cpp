#include "app/real_desktop.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "app/desktop_status_item.h"
#include "app/lent_keyboard.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/sound_output.h"
#include "platform/desktop/workspace.h"
#include "platform/environment.h"
#include "platform/keyboard/key_words.h"
#include "platform/standard_places.h"
#include "platform/ui/alert.h"
#include "platform/ui/status_item.h"

#if defined(TAVRIN_HAVE_X11)
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x_alert_runner.h"
#include "platform/x11/x_pop_up_menu.h"
#include "platform/x11/x_window_server.h"
#endif
#if defined(TAVRIN_HAVE_WAYLAND)
#include "platform/wayland/wayland_desktop.h"
#endif
#if defined(TAVRIN_HAVE_PULSE)
#include "platform/pulse/pulse_microphones.h"
#include "platform/pulse/pulse_sound_output.h"
#endif
#if defined(TAVRIN_HAVE_SDBUS)
#include "platform/dbus/appearance_portal.h"
#include "platform/dbus/logind_sleep_watcher.h"
#endif

namespace tavrin {

struct RealDesktop::Services {
#if defined(TAVRIN_HAVE_X11)
  std::unique_ptr<platform::x11::X11Desktop> x11;
#endif
#if defined(TAVRIN_HAVE_WAYLAND)
  // Laid over the X11 desktop in a Wayland session; gone before it.
  std::unique_ptr<platform::wayland::WaylandDesktop> wayland;
#endif
#if defined(TAVRIN_HAVE_X11)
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
  // The cues are heard through the sound server.
  std::unique_ptr<platform::pulse::PulseSoundOutput> sounds;
  std::unique_ptr<platform::SoundOutput::Installation> soundsInstalled;
#endif
  std::string display;
  std::unique_ptr<DesktopStatusItem> statusItem;
  bool statusItemTried = false;
#if defined(TAVRIN_HAVE_SDBUS)
  std::unique_ptr<platform::dbus::LogindSleepWatcher> sleepWatcher;
  std::unique_ptr<platform::dbus::AppearancePortal> appearance;
#endif
  // The desktop's keyboard for native windows where the compositor lends none.
  std::unique_ptr<LentKeyboard> lentKeyboard;
  void startMicrophones();
  void startSounds();
  void startWayland(const DesktopBackendChoice& choice);
  void borrowKeyboard();
  void followSleep();
  void followUsableAreas();
};

// sway sets no _NET_WORKAREA: its IPC tells where the bars leave room, so
// the pill is placed clear of them.
void RealDesktop::Services::followUsableAreas() {
#if defined(TAVRIN_HAVE_WAYLAND) && defined(TAVRIN_HAVE_X11)
  if (!wayland || !windows) return;
  auto* compositor = wayland.get();
  windows->setUsableAreaSource([compositor] {
    std::vector<platform::Rect> areas;
    for (const auto& area : compositor->usableAreas()) areas.emplace_back(area.x, area.y, area.width, area.height);
    return areas;
  });
  auto* screens = windows.get();
  wayland->setFocusFollower([screens] { screens->refreshScreens(); });
#endif
}

void RealDesktop::Services::startMicrophones() {
  audio = std::make_unique<platform::AudioSystem>();
  audioOverride = std::make_unique<platform::SharedAudioSystemOverride>(*audio);
#if defined(TAVRIN_HAVE_PULSE)
  auto started = platform::pulse::PulseMicrophones::start(*audio);
  if (!started) {
    std::fprintf(stderr, "tavrin: sound server: %s; no microphone\n", started.error().message.c_str());
    audio->setServiceRunning(false);
    return;
  }
  microphones = std::move(*started);
  if (!microphones->connected()) {
    std::fprintf(stderr, "tavrin: sound server: not running; no microphone until one runs\n");
  }
#else
  std::fprintf(stderr, "tavrin: sound server: this build has no sound-server support (libpulse-dev); no microphone\n");
#endif
}

// In a Wayland session the compositor's clipboard, keyboard and focused
// window serve native windows; without them only X windows get pastes.
void RealDesktop::Services::startWayland(const DesktopBackendChoice& choice) {
  if (choice.waylandSocket.empty()) return;
#if defined(TAVRIN_HAVE_WAYLAND) && defined(TAVRIN_HAVE_X11)
  auto started = platform::wayland::WaylandDesktop::start({choice.waylandSocket, choice.swaySocket}, *x11);
  if (!started) {
    std::fprintf(stderr, "tavrin: wayland: %s; only X windows get pastes\n", started.error().message.c_str());
    return;
  }
  wayland = std::move(*started);
  if (wayland->wantsLentKeyboard()) borrowKeyboard();
  std::fprintf(stderr, "tavrin: wayland: %s\n", wayland->describe().c_str());
#else
  std::fprintf(stderr, "tavrin: wayland: this build has no Wayland support (libwayland-dev libxkbcommon-dev); "
                       "only X windows get pastes\n");
#endif
}


// Where the compositor types nothing for other programs, the desktop's
// RemoteDesktop portal lends a keyboard once the person agrees; until then
// (or without it) native windows' texts stay copied. The portal's restore
// token stands for the consent: it is kept in the application's data folder.
void RealDesktop::Services::borrowKeyboard() {
#if defined(TAVRIN_HAVE_WAYLAND)
  lentKeyboard = LentKeyboard::start(
      {}, platform::StandardPlaces::current().folder(platform::StandardPlace::applicationData) /
              "remote-desktop-restore-token");
  auto* keyboard = lentKeyboard.get();
  wayland->setChordTypist({[keyboard] { return keyboard->ready(); },
                           [keyboard](const std::vector<unsigned long>& keysyms) { return keyboard->typeChord(keysyms); }});
#endif
}

// Without a sound server the cues stay silent, and say so in the runtime
// status, until one runs.
void RealDesktop::Services::startSounds() {
#if defined(TAVRIN_HAVE_PULSE)
  auto started = platform::pulse::PulseSoundOutput::start();
  if (!started) {
    std::fprintf(stderr, "tavrin: sound server: %s; the cues are silent\n", started.error().message.c_str());
    return;
  }
  sounds = std::move(*started);
  soundsInstalled = std::make_unique<platform::SoundOutput::Installation>(*sounds);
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

namespace {

// The first of the desktop's openers found along PATH: xdg-open, else gio open.
std::optional<platform::WorkspaceOpener> desktopOpener() {
  const auto environment = platform::processEnvironment();
  const auto path = environment.find("PATH");
  std::stringstream folders(path == environment.end() ? "/usr/local/bin:/usr/bin:/bin" : path->second);
  std::vector<std::filesystem::path> searched;
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty()) searched.emplace_back(folder);
  }
  const std::pair<const char*, std::vector<std::string>> candidates[] = {{"xdg-open", {}}, {"gio", {"open"}}};
  for (const auto& [name, arguments] : candidates) {
    for (const auto& folder : searched) {
      const auto program = folder / name;
      if (::access(program.c_str(), X_OK) != 0) continue;
      return platform::WorkspaceOpener{program.string(), arguments, environment};
    }
  }
  return std::nullopt;
}

// Addresses open in the person's browser, mail program and file manager; a
// failure is said in a window, since nothing else would show it.
void useDesktopOpener() {
  auto& workspace = platform::Workspace::shared();
  workspace.setOpenFailureHandler([](const std::string& url, const std::string& reason) {
    platform::Alert alert;
    alert.messageText = "Couldn't open " + url;
    alert.informativeText = reason;
    alert.addButton("OK");
    alert.runModal();
  });
  auto opener = desktopOpener();
  if (opener) {
    workspace.setOpener(std::move(opener));
    return;
  }
  std::fprintf(stderr, "tavrin: no xdg-open or gio on PATH; links and folders can't be opened\n");
  workspace.setOpener(platform::WorkspaceOpener{"/usr/bin/xdg-open", {}, platform::processEnvironment()});
}

}  // namespace

LentKeyboard* RealDesktop::lentKeyboard() const { return services_->lentKeyboard.get(); }

RealDesktop::RealDesktop() : services_(std::make_unique<Services>()) {}

RealDesktop::~RealDesktop() {
#if defined(TAVRIN_HAVE_X11)
  // The status item goes before the windows that tell it of presses.
  if (services_->windows) services_->windows->setPressThroughObserver(nullptr);
#endif
}

bool RealDesktop::showStatusItem(std::function<platform::MenuPtr()> menu) {
  const auto& items = platform::StatusBar::system().items();
  if (items.empty() || services_->statusItemTried) return true;
  services_->statusItemTried = true;
  DesktopStatusItem::MenuOpener openMenu;
#if defined(TAVRIN_HAVE_X11)
  if (auto* menus = services_->menus.get()) {
    openMenu = [menus](platform::Menu& m, int x, int y) { menus->openAtRootPixel(m, x, y); };
  }
#endif
  services_->statusItem =
      DesktopStatusItem::show(*items.front(), std::move(menu), services_->display, std::move(openMenu));
#if defined(TAVRIN_HAVE_X11)
  if (auto* windows = services_->windows.get()) {
    DesktopStatusItem* shown = services_->statusItem.get();
    windows->setPressThroughObserver([shown](unsigned button, int x, int y) { shown->pressedThrough(button, x, y); });
  }
#endif
  return services_->statusItem->placed();
}

std::string RealDesktop::pasteKeys() const {
#if defined(TAVRIN_HAVE_WAYLAND) && defined(TAVRIN_HAVE_X11)
  if (services_->wayland) return services_->wayland->pasteKeys();
#endif
#if defined(TAVRIN_HAVE_X11)
  if (services_->x11) return services_->x11->pasteKeys();
#endif
  return platform::KeyWords::pasteKeys();
}

std::optional<std::string> RealDesktop::toggleKeyPhrase() const {
#if defined(TAVRIN_HAVE_WAYLAND) && defined(TAVRIN_HAVE_X11)
  if (services_->wayland) return services_->wayland->toggleKeyPhrase();
#endif
  return std::nullopt;
}

platform::Result<std::unique_ptr<RealDesktop>> RealDesktop::start(const DesktopBackendChoice& choice) {
  if (choice.backend != DesktopBackend::x11) return std::unique_ptr<RealDesktop>();
  std::unique_ptr<RealDesktop> desktop(new RealDesktop());
  desktop->services_->display = choice.display;
#if defined(TAVRIN_HAVE_X11)
  auto x11 = platform::x11::X11Desktop::start(choice.display);
  if (!x11) return x11.error();
  desktop->services_->x11 = std::move(*x11);
  desktop->services_->startWayland(choice);
  auto windows = platform::x11::XWindowServer::start(choice.display);
  if (!windows) return windows.error();
  desktop->services_->windows = std::move(*windows);
  desktop->services_->alerts = std::make_unique<platform::x11::XAlertRunner>(*desktop->services_->windows);
  desktop->services_->menus = std::make_unique<platform::x11::XPopUpMenu>(*desktop->services_->windows);
  // Menus popped up by the application (menu buttons, the quick controls' languages) open on screen too.
  desktop->services_->menus->presentPopUps();
  desktop->services_->followUsableAreas();
#endif
  useDesktopOpener();
  desktop->services_->startSounds();
  desktop->services_->startMicrophones();
  desktop->services_->followSleep();
#if defined(TAVRIN_HAVE_SDBUS)
  // Light or dark as the desktop prefers; without a session bus it stays light.
  if (auto portal = platform::dbus::AppearancePortal::start()) desktop->services_->appearance = std::move(*portal);
#endif
  return desktop;
}

}  // namespace tavrin
