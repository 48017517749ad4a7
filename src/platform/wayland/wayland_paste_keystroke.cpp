/*
 * Types a key chord into the focused window by finding each key symbol in a keymap that the
 * compositor holds too. start has to succeed first: it compiles the keymap, passes its text over
 * in a memory file and keeps an xkb_state for it. type then turns symbols into keycodes with
 * findKey, and key sends each press or release together with the modifiers that state works out.
 */
#include "platform/wayland/wayland_paste_keystroke.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "protocols/virtual-keyboard-unstable-v1-client.h"

namespace tavrin::platform::wayland {

namespace {

// The evdev code of a key is the xkb keycode less 8.
constexpr unsigned kEvdevOffset = 8;

struct KeyFinder {
  xkb_keysym_t wanted;
  std::optional<xkb_keycode_t> found;
};

// xkb_keymap_key_for_each cannot be stopped early, so the first match is kept and later keys are
// passed over.
void findKey(xkb_keymap* keymap, xkb_keycode_t code, void* data) {
  auto* finder = static_cast<KeyFinder*>(data);
  if (finder->found) return;
  const xkb_keysym_t* symbols = nullptr;
  // Only the first layout's unshifted level is searched. On a US layout `v` is found and `V` is
  // not, so a chord must list Shift as a key of its own.
  const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &symbols);
  for (int i = 0; i < count; ++i) {
    if (symbols[i] == finder->wanted) finder->found = code;
  }
}

// Cut to 32 bits, the count wraps about every 49.7 days; it is a monotonic time with no fixed
// base, not a date.
std::uint32_t nowMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

WaylandPasteKeystroke::WaylandPasteKeystroke(WaylandConnection& connection) : connection_(connection) {}

WaylandPasteKeystroke::~WaylandPasteKeystroke() {
  if (keyboard_ != nullptr) {
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    connection_.flush();
  }
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

// An error part way leaves the members made so far to the destructor, which tests each for null.
Result<void> WaylandPasteKeystroke::start() {
  if (connection_.virtualKeyboards() == nullptr) {
    return Error{"Wayland", 10, "the compositor offers no virtual keyboard"};
  }
  // Without environment names, the XKB_DEFAULT_ variables cannot change the fallback keymap built
  // below.
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context_ == nullptr) return Error{"Wayland", 11, "xkbcommon could not start"};
  const std::string& seatKeymap = connection_.seatKeymap();
  keymap_ = seatKeymap.empty()
                ? xkb_keymap_new_from_names(context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : xkb_keymap_new_from_string(context_, seatKeymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap_ == nullptr) return Error{"Wayland", 12, "the keyboard's keymap could not be made"};
  state_ = xkb_state_new(keymap_);
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (state_ == nullptr || text == nullptr) return Error{"Wayland", 12, "the keyboard's keymap could not be made"};
  // The terminating null is written and counted as well.
  const std::size_t size = std::strlen(text) + 1;
  const int fd = ::memfd_create("tavrin-keymap", MFD_CLOEXEC);
  // A short write counts as a failure, since the compositor would get a truncated keymap.
  const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) {
    if (fd >= 0) ::close(fd);
    return Error{"Wayland", 13, "the keymap could not be handed to the compositor"};
  }
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection_.virtualKeyboards(),
                                                                      connection_.seat());
  // Must come before the first key event. libwayland duplicates the descriptor when it queues the
  // request, so ours can be closed at once.
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
  ::close(fd);
  // Waiting here brings a refusal out at start instead of at the first paste.
  if (!connection_.roundtrip()) return Error{"Wayland", 14, "the compositor refused the virtual keyboard"};
  return {};
}

void WaylandPasteKeystroke::key(unsigned keycode, bool down) {
  // For example, xkb keycode 50 (left Shift) is sent as evdev code 42.
  zwp_virtual_keyboard_v1_key(keyboard_, nowMilliseconds(), keycode - kEvdevOffset,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // The state is updated before it is serialized, so a pressed Control is already in the mask when
  // the next key arrives.
  xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                    xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                    xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                    xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
}

bool WaylandPasteKeystroke::type(const std::vector<unsigned long>& keySymbols) {
  if (keyboard_ == nullptr) return false;
  std::vector<unsigned> codes;
  for (const auto symbol : keySymbols) {
    KeyFinder finder{static_cast<xkb_keysym_t>(symbol), std::nullopt};
    xkb_keymap_key_for_each(keymap_, findKey, &finder);
    // Every symbol is looked up before any key goes down, so a missing one cannot leave half a
    // chord pressed.
    if (!finder.found) return false;
    codes.push_back(*finder.found);
  }
  // Control and v give Control down, v down, v up, Control up, which leaves no modifier held in
  // state_ for the next chord.
  for (const auto code : codes) key(code, true);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) key(*it, false);
  connection_.flush();
  return true;
}

}  // namespace tavrin::platform::wayland
