// SwayIpc: sway's IPC socket ($SWAYSOCK, handed down by the caller), asked
// for the window tree to learn which window has the focus, and watched for
// focus changes. A message is the "i3-ipc" magic, the payload's length and
// type (native byte order), then the JSON payload.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin::platform::wayland {

// The window with the focus as sway describes it.
struct SwayWindow {
  int pid = 0;
  std::string appId;        // a native window's app id ("foot"); empty for an X window
  std::string windowClass;  // an X window's WM_CLASS class; empty for a native one
  bool native = false;      // a Wayland client's window (not one of XWayland's)

  // The application's identifier: the app id, else the X class.
  const std::string& identifier() const { return appId.empty() ? windowClass : appId; }
};

struct SwayArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const SwayArea&) const = default;
};

class SwayIpc {
 public:
  static Result<std::unique_ptr<SwayIpc>> connect(const std::string& socketPath);
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // The focused window now; nothing when no window has the focus (an empty
  // workspace) or sway did not answer.
  std::optional<SwayWindow> focusedWindow();

  // The focused window in a GET_TREE answer; nothing when it names none.
  static std::optional<SwayWindow> focusedIn(const std::string& treeJson);

  // The part of each output its windows may use (the output less the bars'
  // and panels' exclusive zones): the rectangles of the visible workspaces,
  // in layout pixels. Empty when sway did not answer.
  std::vector<SwayArea> workAreas();

  // How the person presses the key their configuration binds to
  // `tavrin --toggle` ("Tap Right Super", "Press Super+D"); nothing when no
  // binding runs it or sway did not answer.
  std::optional<std::string> toggleBinding();
  static std::optional<std::string> toggleBindingIn(const std::string& configJson);
  static std::vector<SwayArea> workAreasIn(const std::string& workspacesJson);

  // A second connection subscribed to window events: its fd, and `readEvent`
  // to call when it is readable; `changed` runs on each focus change.
  Result<void> watchFocus(std::function<void()> changed);
  int watchFd() const { return watch_; }
  // False once sway closed the connection.
  bool readEvent();

 private:
  explicit SwayIpc(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  static int open(const std::string& path);
  static bool send(int fd, unsigned type, const std::string& payload);
  // One message; nothing when the connection broke.
  static std::optional<std::pair<unsigned, std::string>> receive(int fd);

  std::string socketPath_;
  int commands_ = -1;
  int watch_ = -1;
  std::function<void()> changed_;
};

}  // namespace tavrin::platform::wayland
