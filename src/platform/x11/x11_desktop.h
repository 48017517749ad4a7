// X11Desktop: the real desktop behind the platform's desktop services on an
// X11 (or XWayland) display: the workspace's front application, the general
// pasteboard on CLIPBOARD, the keyboard's events and hot keys, and the paste
// keystroke. Each service has a connection of its own, read on the main run
// loop. Installing it trusts the process for key events and pastes (X11 has
// no such permission); destroying it puts back every service and setting it
// replaced, so whatever stood in before works again. One at a time per
// process; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/pasteboard_backend.h"
#include "platform/desktop/permissions.h"
#include "platform/keyboard/hot_key_grabber.h"
#include "platform/keyboard/key_event.h"
#include "platform/result.h"
#include "platform/run_loop.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_front_application.h"
#include "platform/x11/x11_key_monitor.h"
#include "platform/x11/x11_paste_keystroke.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

class X11Desktop {
 public:
  // Connects to the display and installs every service; fails with what is missing.
  static Result<std::unique_ptr<X11Desktop>> start(const std::string& display);
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  X11FrontApplication& front() { return *front_; }
  X11Clipboard& clipboard() { return *clipboard_; }
  // The chord that pastes in the active X window, in the desktop's words.
  std::string pasteKeys() const { return X11PasteKeystroke::chordWords(front_->activeClass()); }

 private:
  X11Desktop() = default;
  Result<void> connect(const std::string& display);
  Result<void> install();
  void uninstall();

  // What installing replaced, put back by uninstalling.
  struct Replaced {
    PasteboardBackend* pasteboardBackend = nullptr;
    HotKeyGrabber* hotKeyGrabber = nullptr;
    std::function<void(const KeyEvent&)> otherAppSink;
    bool appActive = false;
    bool keyboardTrusted = false;
    bool processTrusted = false;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::notDetermined;
  };
  std::optional<Replaced> replaced_;  // set while installed

  std::unique_ptr<XDisplay> frontDisplay_;
  std::unique_ptr<XDisplay> keyDisplay_;
  std::unique_ptr<XDisplay> clipboardDisplay_;
  std::unique_ptr<XDisplay> readerDisplay_;
  std::unique_ptr<XDisplay> pasteDisplay_;
  std::unique_ptr<X11FrontApplication> front_;
  std::unique_ptr<X11KeyMonitor> keys_;
  std::unique_ptr<X11Clipboard> clipboard_;
  std::unique_ptr<X11PasteKeystroke> paste_;
  SourceHandle frontSource_;
  SourceHandle keySource_;
  SourceHandle clipboardSource_;
};

}  // namespace tavrin::platform::x11
