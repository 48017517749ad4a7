/*
 * An absent or empty WAYLAND_DISPLAY gives x11; a non-empty value gives wayland, without
 * contacting a display server.
 */
#include "foundation/display_session.h"

namespace tavrin {

DisplaySession DisplaySessionProbe::of(const std::map<std::string, std::string>& variables) {
  const auto found = variables.find(waylandDisplayKey);
  return found != variables.end() && !found->second.empty() ? DisplaySession::wayland : DisplaySession::x11;
}

}  // namespace tavrin
