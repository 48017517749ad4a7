// WaylandDesktop: the Wayland side of a session whose compositor runs
// XWayland, laid over the X11 desktop (which keeps serving X windows). Each
// piece is used only where the compositor offers it, probed once at start:
// - the seat's clipboard through data-control becomes the general
//   pasteboard's backend (the compositor bridges it to X windows);
// - sway's IPC names the front application while a native window has the
//   focus, and tells when the focus moves between native windows;
// - the paste keystroke for a native window is typed through a virtual
//   keyboard, with the terminals' chords by app id; an X window still gets
//   the X11 keystroke (an X terminal that pastes PRIMARY gets it from the X
//   clipboard, lent our text).
// Where the compositor offers no virtual keyboard, a keyboard lent by the
// desktop (`setChordTypist`, the RemoteDesktop portal) types the chord:
// with data-control (KWin) into the Wayland clipboard as above, a window
// nobody names getting Ctrl+V. Where it has neither (GNOME's mutter) the X
// clipboard stays the pasteboard, which the compositor bridges to
// native windows. Nothing there names the focused native window, so the
// text goes on PRIMARY as well and the chord is Shift+Insert (toolkits paste
// the clipboard with it, terminals PRIMARY); the reads the bridge makes on
// taking the selections are served before the keystroke and not taken for
// the paste.
// A native window gets no keystroke without a clipboard it pastes from and a
// keyboard: the text then stays on the clipboard and the paste is judged
// unsure. Destroying it puts back what it replaced.
// One at a time per process; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/pasteboard_backend.h"
#include "platform/desktop/running_application.h"
#include "platform/keyboard/key_event.h"
#include "platform/result.h"
#include "platform/run_loop.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_paste_keystroke.h"
#include "platform/x11/x11_desktop.h"

namespace tavrin::platform::wayland {

// Where the session's compositor listens, as the start-up environment said.
// A keyboard lent from outside the compositor's protocols.
struct ChordTypist {
  std::function<bool()> ready;
  // Presses the key symbols in order and releases them in reverse; false when nothing was typed.
  std::function<bool(const std::vector<unsigned long>& keysyms)> type;
};

struct WaylandSession {
  std::string socketPath;      // the Wayland socket, an absolute path
  std::string swaySocketPath;  // sway's IPC socket; empty when not sway
};

class WaylandDesktop {
 public:
  // Connects and installs what the compositor offers over `x11`, which must
  // outlive this; fails only when the compositor does not answer.
  static Result<std::unique_ptr<WaylandDesktop>> start(const WaylandSession& session, x11::X11Desktop& x11);
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  bool ownsClipboard() const { return clipboard_ != nullptr; }
  bool typesKeys() const { return keystroke_ != nullptr; }
  bool knowsFront() const { return sway_ != nullptr; }
  // No virtual keyboard: a lent keyboard is what is left for the keys,
  // whichever clipboard the session has.
  bool wantsLentKeyboard() const { return !keystroke_; }
  // Types native windows' chords with `typist` where the compositor has no
  // keyboard of its own.
  void setChordTypist(ChordTypist typist) { typist_ = std::move(typist); }
  // The chord that pastes in the focused window, in the desktop's words; for
  // a native window nothing names, the usual one and the terminals'.
  std::string pasteKeys();
  // How the dictation key is pressed where the desktop's own binding of
  // `tavrin --toggle` is what hears it in native windows: sway's binding
  // named from its configuration; elsewhere (GNOME, KDE) the desktop's
  // shortcut for the command, which nothing here can read.
  std::optional<std::string> toggleKeyPhrase();
  // The parts of the outputs windows may use (sway: less its bars), in
  // layout pixels; empty where nothing tells.
  std::vector<SwayArea> usableAreas() { return sway_ ? sway_->workAreas() : std::vector<SwayArea>{}; }
  // Runs `moved` whenever the focus moves between windows (sway), after the
  // front application was read again; a bar may have come or gone meanwhile.
  void setFocusFollower(std::function<void()> moved) { focusMoved_ = std::move(moved); }
  // One line for the log: what this compositor offers.
  std::string describe() const;

 private:
  explicit WaylandDesktop(x11::X11Desktop& x11) : x11_(x11) {}
  Result<void> connect(const WaylandSession& session);
  void install();
  void uninstall();
  // The window with the focus is a native one (sway, else no X window active).
  std::optional<SwayWindow> nativeFocus();
  std::optional<RunningApplication> nativeFront();
  void deliver(const KeyEvent& event);
  bool typePaste(const SwayWindow& window);
  // An X terminal that pastes PRIMARY (xterm's Shift+Insert) reads it from
  // the X server, which the compositor does not fill from our clipboard: the
  // X clipboard lends it our text, and its read witnesses the paste.
  void lendToXTerminal();
  bool typeThroughBridge(const SwayWindow& window);
  bool typistReady() const;

  x11::X11Desktop& x11_;
  std::unique_ptr<WaylandConnection> connection_;
  std::unique_ptr<WaylandClipboard> clipboard_;
  std::unique_ptr<WaylandPasteKeystroke> keystroke_;
  std::unique_ptr<SwayIpc> sway_;
  ChordTypist typist_;
  std::function<void()> focusMoved_;
  SourceHandle connectionSource_;
  SourceHandle swaySource_;
  struct Replaced {
    PasteboardBackend* pasteboardBackend = nullptr;
    std::function<void(const KeyEvent&)> otherAppSink;
  };
  std::optional<Replaced> replaced_;
};

}  // namespace tavrin::platform::wayland
