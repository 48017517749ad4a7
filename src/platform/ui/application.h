// Application: the process-wide UI state: the application's appearance
// (none: follow the system's), the system appearance tests can switch, the
// list of windows and the key window, the activation policy, and the
// default target that receives actions sent to no target (the role of the
// application delegate in the responder chain), and the main menu whose key
// equivalents every window of the application answers, and the modal
// dialogs on screen with the windows they block. Main thread only: every call
// is checked (debug builds) against the first thread that used it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/appearance.h"
#include "platform/thread_checker.h"
#include "platform/ui/ui_object.h"

namespace tavrin::platform {

class Window;
class Menu;

enum class ActivationPolicy { regular, accessory, prohibited };

class Application {
 public:
  static Application& shared();

  const std::optional<Appearance>& appearance() const {
    mainThread();
    return appearance_;
  }
  // Setting it tells every window's views that their appearance changed.
  void setAppearance(std::optional<Appearance> appearance);
  const Appearance& systemAppearance() const {
    mainThread();
    return system_;
  }
  void setSystemAppearance(Appearance appearance);
  Appearance effectiveAppearance() const {
    mainThread();
    return appearance_ ? *appearance_ : system_;
  }

  ActionTarget* defaultTarget() const {
    mainThread();
    return defaultTarget_;
  }
  void setDefaultTarget(ActionTarget* target) {
    mainThread();
    defaultTarget_ = target;
  }
  // Sends `action` to `target`, or to the default target when none; false
  // when the action is empty or nobody handled it.
  bool sendAction(const std::string& action, ActionTarget* target, UIObject* sender);

  const std::shared_ptr<Menu>& mainMenu() const {
    mainThread();
    return mainMenu_;
  }
  void setMainMenu(std::shared_ptr<Menu> menu);
  // The main menu's enabled item with this key equivalent performs its action;
  // false when none matched (or it was not handled).
  bool performKeyEquivalent(const std::string& key, unsigned modifiers);

  const std::vector<Window*>& windows() const {
    mainThread();
    return windows_;
  }
  Window* keyWindow() const {
    mainThread();
    return keyWindow_;
  }
  void setKeyWindow(Window* window) {
    mainThread();
    keyWindow_ = window;
  }
  void registerWindow(Window* window);
  void unregisterWindow(Window* window);

  ActivationPolicy activationPolicy() const {
    mainThread();
    return policy_;
  }
  void setActivationPolicy(ActivationPolicy policy) {
    mainThread();
    policy_ = policy;
  }
  bool isActive() const {
    mainThread();
    return active_;
  }
  void activate() {
    mainThread();
    active_ = true;
  }
  void deactivate() {
    mainThread();
    active_ = false;
  }

  // Modal dialogs. While one shows, input to the windows it blocks is
  // refused: its parent only (a sheet) or every other window of the
  // application (`parent` null: an alert). Sessions nest; the last begun is
  // on top, and a dialog is never blocked by one beneath it. Menus (popups)
  // opened from a dialog are never blocked.
  void beginModalSession(Window& dialog, Window* parent);
  void endModalSession(const Window& dialog);
  // The dialog that refuses input to `window` now, or null.
  Window* blockerOf(const Window& window) const;
  // The top dialog that blocks the whole application, or null.
  Window* modalWindow() const;
  // While a dialog blocks the application, brings it forward and answers
  // true: what came from outside the windows (the status item, a second
  // start) opens nothing.
  bool bringModalForward();

  // Back to a fresh state (tests): no appearance, aqua system, no target.
  void resetForTesting();

 private:
  void notifyAppearance();
  void mainThread() const { thread_.check("Application"); }

  std::optional<Appearance> appearance_;
  Appearance system_ = Appearance::aqua();
  ActionTarget* defaultTarget_ = nullptr;
  std::shared_ptr<Menu> mainMenu_;
  std::vector<Window*> windows_;
  Window* keyWindow_ = nullptr;
  struct ModalSession {
    Window* dialog;
    Window* parent;  // null: the whole application
  };
  std::vector<ModalSession> modal_;
  ActivationPolicy policy_ = ActivationPolicy::regular;
  bool active_ = false;
  ThreadChecker thread_;
};

}  // namespace tavrin::platform
