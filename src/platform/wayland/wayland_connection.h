// WaylandConnection: this process's one client connection to the Wayland
// compositor, and the globals it probed there: the first seat, the
// data-control manager and the virtual-keyboard manager (each absent where
// the compositor does not offer it). It also reads the seat's keymap once,
// when the seat has a keyboard. Events are read on the main run loop
// (`pump` when the fd is readable); requests are flushed by `flush`.
// Main thread only; the objects it hands out live as long as it does.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace tavrin::platform::wayland {

class WaylandConnection {
 public:
  // Connects to the compositor's socket (an absolute path) and probes it.
  static Result<std::unique_ptr<WaylandConnection>> open(const std::string& socketPath);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  wl_seat* seat() const { return seat_; }
  zwlr_data_control_manager_v1* dataControl() const { return dataControl_; }
  zwp_virtual_keyboard_manager_v1* virtualKeyboards() const { return virtualKeyboards_; }
  // The seat's keymap in the xkb text format; empty when the seat has no keyboard.
  const std::string& seatKeymap() const { return seatKeymap_; }

  int fd() const;
  // Reads what arrived (never waiting) and runs its handlers; false once the connection broke.
  bool pump();
  // Sends the requests made so far and waits until the compositor handled them.
  bool roundtrip();
  void flush();

  // Registry and keyboard handlers (called by libwayland).
  void addGlobal(wl_registry* registry, unsigned name, const char* interface, unsigned version);
  void takeKeymap(unsigned format, int fd, unsigned size);
  void seatCapabilities(unsigned capabilities);

 private:
  WaylandConnection() = default;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;  // only for the seat's keymap
  zwlr_data_control_manager_v1* dataControl_ = nullptr;
  zwp_virtual_keyboard_manager_v1* virtualKeyboards_ = nullptr;
  unsigned seatCapabilities_ = 0;
  std::string seatKeymap_;
};

}  // namespace tavrin::platform::wayland
