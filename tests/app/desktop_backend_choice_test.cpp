/*
 * Checks how a desktop is chosen from environment variables and a display probe. Both are handed
 * to `choose` by the tests, so the results do not depend on the desktop the tests run on. The
 * first test covers the chosen backend and its error texts, the second the Wayland and sway
 * sockets noted beside an X11 display.
 */
#include "app/desktop_backend_choice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(DesktopBackendChoiceTest, PicksOneDesktopOrSaysWhatIsMissing) {
  // Stands for a machine where only display ":1" answers, so ":9" is named but dead.
  const auto answers = [](const std::string& display) { return display == ":1"; };
  struct Case {
    std::map<std::string, std::string> variables;
    DesktopBackendChoice::DisplayProbe probe;
    DesktopBackend backend;
    std::string display;
    std::string problem;
  };
  // The rows fix the order of precedence. A desktop script wins even when a display answers, and
  // it needs no probe. An empty TAVRIN_DESKTOP counts as unset. An empty probe stands for a build
  // without X11 support, so even ":1" gives no desktop.
  const std::vector<Case> cases = {
      {{{"TAVRIN_DESKTOP", "/tmp/s.json"}, {"DISPLAY", ":1"}}, answers, DesktopBackend::standIn, "", ""},
      {{{"TAVRIN_DESKTOP", "/tmp/s.json"}}, {}, DesktopBackend::standIn, "", ""},
      {{{"DISPLAY", ":1"}}, answers, DesktopBackend::x11, ":1", ""},
      {{{"DISPLAY", ":1"}, {"TAVRIN_DESKTOP", ""}}, answers, DesktopBackend::x11, ":1", ""},
      {{}, answers, DesktopBackend::none, "",
       "no desktop to run on: DISPLAY names no X11 or XWayland display (or set TAVRIN_DESKTOP to a desktop script)"},
      {{{"DISPLAY", ":9"}}, answers, DesktopBackend::none, "",
       "no desktop to run on: the X11 display \":9\" does not answer"},
      {{{"DISPLAY", ":1"}}, {}, DesktopBackend::none, "",
       "no desktop to run on: this build has no X11 support (install libx11-dev libxi-dev libxtst-dev libxfixes-dev "
       "and rebuild)"},
  };
  for (const auto& c : cases) {
    const auto choice = DesktopBackendChoice::choose(c.variables, c.probe);
    EXPECT_EQ(choice.backend, c.backend) << c.problem;
    EXPECT_EQ(choice.display, c.display);
    EXPECT_EQ(choice.problem, c.problem);
  }
}

TEST(DesktopBackendChoiceTest, AWaylandSessionIsNotedBesideItsXWaylandDisplay) {
  const auto answers = [](const std::string& display) { return display == ":1"; };
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string waylandSocket;
    std::string swaySocket;
  };
  // A plain WAYLAND_DISPLAY name is joined to XDG_RUNTIME_DIR: "wayland-1" becomes
  // "/run/user/1000/wayland-1". A full path is taken as it is, and a name without the folder gives
  // no socket. SWAYSOCK alone is ignored, as the first row shows.
  const std::vector<Case> cases = {
      {"X11 session", {{"DISPLAY", ":1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, "", ""},
      {"sway",
       {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"},
        {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
       "/run/user/1000/wayland-1", "/run/user/1000/sway-ipc.sock"},
      {"another compositor",
       {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "/run/user/1000/wayland-0", ""},
      {"a socket path", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "/tmp/w/wayland-2"}}, "/tmp/w/wayland-2", ""},
      {"a name without its folder", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "", ""},
  };
  for (const auto& c : cases) {
    const auto choice = DesktopBackendChoice::choose(c.variables, answers);
    // The sockets are extra information: the backend stays X11 in each row.
    EXPECT_EQ(choice.backend, DesktopBackend::x11) << c.name;
    EXPECT_EQ(choice.waylandSocket, c.waylandSocket) << c.name;
    EXPECT_EQ(choice.swaySocket, c.swaySocket) << c.name;
  }
  // Without its XWayland display there is no desktop to run on.
  const auto alone = DesktopBackendChoice::choose({{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "/run"}},
                                                  answers);
  EXPECT_EQ(alone.backend, DesktopBackend::none);
}

}  // namespace
}  // namespace tavrin
