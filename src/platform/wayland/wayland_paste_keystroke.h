// WaylandPasteKeystroke: the paste chord typed into the focused Wayland
// window through a virtual keyboard of the seat. The keymap is uploaded once,
// when it starts (the seat's own, or xkbcommon's default where the seat has
// no keyboard): a keymap per keystroke makes the compositor switch keymaps
// under the target, which loses keys. Each key also sends the modifier state
// the keymap gives it, so the target sees exactly the chord.
// Main thread only; the connection is borrowed and must outlive this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/wayland/wayland_connection.h"

struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace tavrin::platform::wayland {

class WaylandPasteKeystroke {
 public:
  explicit WaylandPasteKeystroke(WaylandConnection& connection);
  ~WaylandPasteKeystroke();
  WaylandPasteKeystroke(const WaylandPasteKeystroke&) = delete;
  WaylandPasteKeystroke& operator=(const WaylandPasteKeystroke&) = delete;

  // Makes the virtual keyboard and uploads the keymap; fails where the
  // compositor offers no virtual keyboard or the keymap can't be made.
  Result<void> start();
  // Presses the key symbols in order and lets them go in reverse; false
  // (nothing typed) when the keymap lacks one of them.
  bool type(const std::vector<unsigned long>& keySymbols);

 private:
  void key(unsigned keycode, bool down);

  WaylandConnection& connection_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

}  // namespace tavrin::platform::wayland
