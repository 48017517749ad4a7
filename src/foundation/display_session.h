// DisplaySession: which display protocol the user's session speaks, fixed at
// start-up from the launch environment (WAYLAND_DISPLAY set: Wayland). Our
// windows are X11 windows either way (under XWayland on a Wayland session);
// what changes is what X can tell of the others: on Wayland it names only X
// windows, so a focused native window reads as no window at all. A plain
// value; any thread.
#pragma once

#include <map>
#include <string>

namespace tavrin {

enum class DisplaySession { x11, wayland };

class DisplaySessionProbe {
 public:
  static constexpr const char* waylandDisplayKey = "WAYLAND_DISPLAY";
  static DisplaySession of(const std::map<std::string, std::string>& variables);
};

}  // namespace tavrin
