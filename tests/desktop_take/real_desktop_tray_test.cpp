// The status item follows the tray that is there, with the real trays a
// person runs: xfce4-panel (a StatusNotifierItem host, on a session bus of
// the test's own with its configuration daemon) and tint2 (an XEmbed system
// tray), under openbox on the test's Xvfb. The real `tavrin` starts with the
// panel; the panel stops and tint2 starts: the icon is embedded in tint2;
// tint2 stops and the panel starts again: the panel shows the item again.
#include "real_desktop_fixture.h"

#if defined(TAVRIN_HAVE_SDBUS)

#include <X11/Xutil.h>

#include "platform/ui/bitmap.h"
#include "platform/ui/png.h"
#include "platform_dbus/private_bus.h"
#include "platform_x11/openbox_session.h"
#include "support/screenshot_folder.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// A program in a process group of its own, so a panel's plugin processes stop with it.
pid_t spawnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const fs::path& output) {
  const pid_t test = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (pid > 0) ::setpgid(pid, pid);
    return pid;
  }
  ::setpgid(0, 0);
  endWithTest(test);
  runProgram(argv, environment, output, O_APPEND, true);
}

void stopGroup(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // What the group left behind (a plugin still closing) goes too.
  ::kill(-pid, SIGKILL);
  pid = -1;
}

// One panel with only the status tray, so the panel's first start asks nothing.
constexpr const char* kPanelChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

// A bottom strip with only the system tray.
constexpr const char* kTint2Config = R"(panel_items = S
panel_position = bottom center horizontal
panel_size = 100% 30
panel_background_id = 0
systray_padding = 0 4 2
systray_icon_size = 24
)";

class RealDesktopTrayTest : public RealDesktopFixture {
 protected:
  RealDesktopTrayTest() : RealDesktopFixture("1024x768x24") {}

  void SetUp() override {
    RealDesktopFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(session_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(openbox_.start(xvfb_.display(), person_->get())) << "openbox did not start";
    writeFile(home_ / "trays/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kPanelChannel);
    writeFile(home_ / "trays/tint2rc", kTint2Config);
    fs::create_directories(home_ / "trays/defaults");
    // The panel keeps its configuration in xfconfd, on the panel's session bus.
    ASSERT_TRUE(fs::exists(TAVRIN_XFCONFD)) << "xfconfd is not installed (scripts/install-deps test)";
    xfconfd_ = spawnGroup({TAVRIN_XFCONFD}, trayEnvironment(), home_ / "xfconfd.err");
    bus_ = platform::dbus::connectTo(session_.address());
    ASSERT_NE(bus_, nullptr);
    ASSERT_TRUE(waitFor([&] { return owned("org.xfce.Xfconf"); }, 20)) << readFile(home_ / "xfconfd.err");
  }

  void TearDown() override {
    stopGroup(panel_);
    stopGroup(tint2_);
    RealDesktopFixture::TearDown();
    stopGroup(xfconfd_);
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  }

  // The trays' own home and configuration: nothing of the machine's person.
  std::vector<std::string> trayEnvironment() const {
    const fs::path trays = home_ / "trays";
    return {"HOME=" + trays.string(), "PATH=/usr/bin:/bin", "DISPLAY=" + xvfb_.display(),
            "DBUS_SESSION_BUS_ADDRESS=" + session_.address(), "XDG_CONFIG_HOME=" + (trays / "config").string(),
            "XDG_CONFIG_DIRS=" + (trays / "defaults").string(), "XDG_CACHE_HOME=" + (trays / "cache").string(),
            "XDG_DATA_HOME=" + (trays / "data").string(), "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"};
  }

  bool owned(const char* name) {
    return sd_bus_get_name_creds(bus_, name, 0, nullptr) >= 0;
  }

  void startPanel() {
    panel_ = spawnGroup({"xfce4-panel"}, trayEnvironment(), home_ / "panel.err");
    ASSERT_TRUE(waitFor([&] { return owned("org.kde.StatusNotifierWatcher"); }, 30)) << readFile(home_ / "panel.err");
  }
  void startTint2() {
    tint2_ = spawnGroup({"tint2", "-c", (home_ / "trays/tint2rc").string()}, trayEnvironment(), home_ / "tint2.err");
    ASSERT_TRUE(waitFor([&] { return trayOwned(); }, 30)) << readFile(home_ / "tint2.err");
  }
  void stopPanel() {
    stopGroup(panel_);
    ASSERT_TRUE(waitFor([&] { return !owned("org.kde.StatusNotifierWatcher") && !trayOwned(); }, 20));
  }
  void stopTint2() {
    stopGroup(tint2_);
    ASSERT_TRUE(waitFor([&] { return !trayOwned(); }, 20));
  }

  // Whether a tray owns the screen's system tray selection.
  bool trayOwned() {
    Display* d = person_->get();
    return XGetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)) != 0;
  }

  std::string instanceOf(::Window window) {
    XClassHint hint{};
    if (XGetClassHint(person_->get(), window, &hint) == 0) return {};
    std::string name = hint.res_name != nullptr ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
  }

  // Whether the tray's watcher lists tavrin's item (named after its process).
  bool registeredWithWatcher() {
    char** items = nullptr;
    if (sd_bus_get_property_strv(bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", nullptr,
                                 &items) < 0) {
      return false;
    }
    bool found = false;
    const std::string mine = "-" + std::to_string(tavrin_) + "-";
    for (char** item = items; item != nullptr && *item != nullptr; ++item) {
      found = found || std::string(*item).find(mine) != std::string::npos;
      std::free(*item);
    }
    std::free(static_cast<void*>(items));
    return found;
  }

  // The viewable windows (anywhere in the tree) whose instance name is `instance`.
  std::vector<::Window> viewable(const std::string& instance) {
    Display* d = person_->get();
    XSync(d, False);
    std::vector<::Window> found;
    std::vector<::Window> pending{person_->root()};
    while (!pending.empty()) {
      const ::Window window = pending.back();
      pending.pop_back();
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(d, window, &root, &parent, &children, &count) == 0) continue;
      pending.insert(pending.end(), children, children + count);
      if (children) XFree(children);
      XWindowAttributes a{};
      if (instanceOf(window) == instance && XGetWindowAttributes(d, window, &a) != 0 && a.map_state == IsViewable) {
        found.push_back(window);
      }
    }
    return found;
  }

  // Whether tavrin's tray icon (its XEmbed window) shows inside a window of `panel`.
  bool embeddedIn(const std::string& panel) {
    const Atom info = XInternAtom(person_->get(), "_XEMBED_INFO", False);
    for (const ::Window icon : viewable("tavrin")) {
      if (!hasProperty(icon, info)) continue;
      for (::Window up = parentOf(icon); up != 0 && up != person_->root(); up = parentOf(up)) {
        if (instanceOf(up) == panel) return true;
      }
    }
    return false;
  }

  bool hasProperty(::Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool has = XGetWindowProperty(person_->get(), window, property, 0, 2, False, AnyPropertyType, &type,
                                        &format, &count, &after, &data) == Success &&
                     type != None;
    if (data) XFree(data);
    return has;
  }

  ::Window parentOf(::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(person_->get(), window, &root, &parent, &children, &count) == 0) return 0;
    if (children) XFree(children);
    return parent;
  }

  // The panel has the item: listed by its watcher, or embedded in its own system tray.
  bool inPanel() { return registeredWithWatcher() || embeddedIn("xfce4-panel"); }

  // Whether the mark's bars (chartreuse) are drawn on a window of `panel` (a
  // window manager may frame it): what a person sees of the icon there.
  bool markDrawnOn(const std::string& panel) {
    Display* d = person_->get();
    for (const ::Window window : viewable(panel)) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, window, &a) == 0 || a.width < 40) continue;
      int left = 0, top = 0;
      ::Window child = 0;
      XTranslateCoordinates(d, window, person_->root(), 0, 0, &left, &top, &child);
      const auto rgba = grab(left, top, a.width, a.height);
      int bars = 0;
      for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
        bars += rgba[at] > 180 && rgba[at + 1] > 230 && rgba[at + 2] < 60;
      }
      if (bars >= 20) return true;
    }
    return false;
  }

  // Straight RGBA of a rectangle of the screen.
  std::vector<std::uint8_t> grab(int left, int top, int width, int height) {
    XImage* image = XGetImage(person_->get(), person_->root(), left, top, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; image != nullptr && y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        std::uint8_t* out = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        out[0] = std::uint8_t(p >> 16), out[1] = std::uint8_t(p >> 8), out[2] = std::uint8_t(p), out[3] = 255;
      }
    }
    if (image != nullptr) XDestroyImage(image);
    return rgba;
  }

  // The whole screen, kept to look at.
  void screenshot(const std::string& name) {
    Display* d = person_->get();
    const int width = DisplayWidth(d, 0), height = DisplayHeight(d, 0);
    platform::writePNG(platform::Bitmap::fromRGBA(width, height, grab(0, 0, width, height)),
                       (screenshotFolder(home_.path()) / name).string());
  }

  std::string traysSaid() {
    return "tavrin:\n" + readFile(home_ / "tavrin.err") + "panel:\n" + readFile(home_ / "panel.err") + "tint2:\n" +
           readFile(home_ / "tint2.err");
  }

  platform::dbus::PrivateBus session_;
  OpenboxSession openbox_;
  sd_bus* bus_ = nullptr;
  pid_t xfconfd_ = -1;
  pid_t panel_ = -1;
  pid_t tint2_ = -1;
};

TEST_F(RealDesktopTrayTest, TheIconMovesFromThePanelToTint2AndBackAsOneStopsAndTheOtherStarts) {
  ASSERT_NO_FATAL_FAILURE(startPanel());
  auto environment = this->environment();
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_.address());
  ASSERT_NO_FATAL_FAILURE(startTavrin(environment));
  ASSERT_TRUE(waitFor([&] { return inPanel() && markDrawnOn("xfce4-panel"); }, 30)) << traysSaid();
  screenshot("tray-xfce4-panel-first.png");

  ASSERT_NO_FATAL_FAILURE(stopPanel());
  ASSERT_NO_FATAL_FAILURE(startTint2());
  EXPECT_TRUE(waitFor([&] { return embeddedIn("tint2") && markDrawnOn("tint2"); }, 30))
      << "the icon never came to tint2\n" << traysSaid();
  screenshot("tray-tint2-after-the-panel.png");

  ASSERT_NO_FATAL_FAILURE(stopTint2());
  ASSERT_NO_FATAL_FAILURE(startPanel());
  // Whichever the panel announced first, its tray or its watcher, the item
  // ends as the watcher's alone (the panel may hide a late XEmbed icon).
  EXPECT_TRUE(waitFor(
      [&] { return registeredWithWatcher() && !embeddedIn("xfce4-panel") && markDrawnOn("xfce4-panel"); }, 30))
      << "the icon never came back to the panel\n" << traysSaid();
  screenshot("tray-xfce4-panel-after-tint2.png");
  EXPECT_EQ(::waitpid(tavrin_, nullptr, WNOHANG), 0) << "tavrin ended: " << readFile(home_ / "tavrin.err");
}

}  // namespace
}  // namespace tavrin::testing

#endif
