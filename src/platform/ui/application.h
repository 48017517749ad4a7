// Application: the process-wide UI state: the application's appearance
// (none: follow the system's), the system appearance tests can switch, the
// list of windows and the key window, the activation policy, and the
// default target that receives actions sent to no target (the role of the
// application delegate in the responder chain). Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/appearance.h"
#include "platform/ui/ui_object.h"

namespace tavrin::platform {

class Window;

enum class ActivationPolicy { regular, accessory, prohibited };

class Application {
 public:
  static Application& shared();

  const std::optional<Appearance>& appearance() const { return appearance_; }
  // Setting it tells every window's views that their appearance changed.
  void setAppearance(std::optional<Appearance> appearance);
  const Appearance& systemAppearance() const { return system_; }
  void setSystemAppearance(Appearance appearance);
  Appearance effectiveAppearance() const { return appearance_ ? *appearance_ : system_; }

  ActionTarget* defaultTarget() const { return defaultTarget_; }
  void setDefaultTarget(ActionTarget* target) { defaultTarget_ = target; }
  // Sends `action` to `target`, or to the default target when none; false
  // when the action is empty or nobody handled it.
  bool sendAction(const std::string& action, ActionTarget* target, UIObject* sender);

  const std::vector<Window*>& windows() const { return windows_; }
  Window* keyWindow() const { return keyWindow_; }
  void setKeyWindow(Window* window) { keyWindow_ = window; }
  void registerWindow(Window* window);
  void unregisterWindow(Window* window);

  ActivationPolicy activationPolicy() const { return policy_; }
  void setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }
  bool isActive() const { return active_; }
  void activate() { active_ = true; }
  void deactivate() { active_ = false; }

  // Back to a fresh state (tests): no appearance, aqua system, no target.
  void resetForTesting();

 private:
  void notifyAppearance();

  std::optional<Appearance> appearance_;
  Appearance system_ = Appearance::aqua();
  ActionTarget* defaultTarget_ = nullptr;
  std::vector<Window*> windows_;
  Window* keyWindow_ = nullptr;
  ActivationPolicy policy_ = ActivationPolicy::regular;
  bool active_ = false;
};

}  // namespace tavrin::platform
