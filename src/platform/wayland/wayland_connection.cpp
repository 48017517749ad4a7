/*
 * Connects to a compositor's socket, binds the globals it wants and copies the seat's keymap. The
 * listener tables carry the connection as their data pointer, so events come back as member calls:
 * addGlobal binds the seat, seatCapabilities asks it for a keyboard, and takeKeymap reads what
 * that keyboard sends. They run while roundtrip or pump dispatches. open probes with blocking
 * roundtrips; afterwards pump is called when the fd is readable.
 */
#include "platform/wayland/wayland_connection.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "protocols/virtual-keyboard-unstable-v1-client.h"
#include "protocols/wlr-data-control-unstable-v1-client.h"

namespace tavrin::platform::wayland {

namespace {

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  static_cast<WaylandConnection*>(data)->addGlobal(registry, name, interface, version);
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onCapabilities(void* data, wl_seat*, uint32_t capabilities) {
  static_cast<WaylandConnection*>(data)->seatCapabilities(capabilities);
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {onCapabilities, onSeatName};

void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  static_cast<WaylandConnection*>(data)->takeKeymap(format, fd, size);
}
// libwayland aborts on an event whose listener entry is null, so events of no interest need empty
// handlers too.
void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeat};

}  // namespace

Result<std::unique_ptr<WaylandConnection>> WaylandConnection::open(const std::string& socketPath) {
  std::unique_ptr<WaylandConnection> connection(new WaylandConnection());
  // An absolute path is used as it is: nothing is read from the environment.
  connection->display_ = wl_display_connect(socketPath.c_str());
  if (connection->display_ == nullptr) {
    return Error{"Wayland", 1, "the Wayland display \"" + socketPath + "\" does not answer"};
  }
  connection->registry_ = wl_display_get_registry(connection->display_);
  // The listener keeps this raw pointer. Moving the unique_ptr out to the caller does not move the
  // object, so it stays valid.
  wl_registry_add_listener(connection->registry_, &kRegistryListener, connection.get());
  // Globals, then the seat's capabilities, then its keymap.
  for (int i = 0; i < 3; ++i) {
    // A request made in a handler goes out behind the sync already being waited for, so its answer
    // is certain only after the next roundtrip.
    if (!connection->roundtrip()) return Error{"Wayland", 2, "the Wayland compositor closed the connection"};
  }
  if (connection->seat_ == nullptr) return Error{"Wayland", 3, "the Wayland compositor offers no seat"};
  return connection;
}

WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  if (dataControl_ != nullptr) zwlr_data_control_manager_v1_destroy(dataControl_);
  if (virtualKeyboards_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboards_);
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  // The proxies must go before the disconnect, and the flush sends requests still sitting in the
  // buffer.
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void WaylandConnection::addGlobal(wl_registry* registry, unsigned name, const char* interface, unsigned version) {
  const std::string named = interface;
  if (named == wl_seat_interface.name && seat_ == nullptr) {
    // A bind may not exceed the advertised version: an offer of 3 binds 3, an offer of 9 binds 5.
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5U)));
    wl_seat_add_listener(seat_, &kSeatListener, this);
  } else if (named == zwlr_data_control_manager_v1_interface.name) {
    // Version 1 is enough: only the clipboard selection is used.
    dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  } else if (named == zwp_virtual_keyboard_manager_v1_interface.name) {
    virtualKeyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}

void WaylandConnection::seatCapabilities(unsigned capabilities) {
  // Only the step from no keyboard to a keyboard counts: with capabilities 1 (pointer), 3 (and
  // keyboard), then 7 (and touch), the keyboard is requested at 3 and not again at 7.
  const bool hadKeyboard = (seatCapabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  seatCapabilities_ = capabilities;
  if (hadKeyboard || (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || !seatKeymap_.empty()) return;
  // The keymap comes right after the keyboard is made; it is all this keyboard is for.
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
  keyboard_ = wl_seat_get_keyboard(seat_);
  wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
}

// Takes over `fd` and closes it even when the keymap is ignored, or each such event would leak a
// descriptor. A failed mapping leaves seatKeymap_ empty.
void WaylandConnection::takeKeymap(unsigned format, int fd, unsigned size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && seatKeymap_.empty()) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      const char* text = static_cast<const char*>(mapped);
      // strnlen stops at the terminating null, or at the end of the mapping if there is none.
      seatKeymap_.assign(text, ::strnlen(text, size));
      ::munmap(mapped, size);
    }
  }
  ::close(fd);
}

int WaylandConnection::fd() const { return wl_display_get_fd(display_); }

bool WaylandConnection::pump() {
  // Nonzero means events are already queued: nothing is read then, and the dispatch below runs
  // them.
  if (wl_display_prepare_read(display_) == 0) {
    // Only what has arrived: a caller off the run loop must not wait here.
    pollfd ready = {wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
      if (wl_display_read_events(display_) != 0) return false;
    } else {
      // Each successful prepare must be matched by a read or a cancel.
      wl_display_cancel_read(display_);
    }
  }
  if (wl_display_dispatch_pending(display_) < 0) return false;
  // Handlers run by the dispatch may have made requests; this sends them without waiting for the
  // next flush.
  wl_display_flush(display_);
  return wl_display_get_error(display_) == 0;
}

bool WaylandConnection::roundtrip() { return wl_display_roundtrip(display_) >= 0; }

void WaylandConnection::flush() { wl_display_flush(display_); }

}  // namespace tavrin::platform::wayland
