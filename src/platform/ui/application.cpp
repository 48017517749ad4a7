#include "platform/ui/application.h"

#include <algorithm>

#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace tavrin::platform {

Application& Application::shared() {
  static Application app;
  return app;
}

void Application::setAppearance(std::optional<Appearance> appearance) {
  mainThread();
  appearance_ = std::move(appearance);
  notifyAppearance();
}

void Application::setSystemAppearance(Appearance appearance) {
  mainThread();
  system_ = std::move(appearance);
  notifyAppearance();
}

void Application::notifyAppearance() {
  auto windows = windows_;
  for (Window* w : windows) {
    if (View* frame = w->frameView()) frame->notifyAppearanceChanged();
  }
}

bool Application::sendAction(const std::string& action, ActionTarget* target, UIObject* sender) {
  mainThread();
  if (action.empty()) return false;
  ActionTarget* to = target ? target : defaultTarget_;
  if (!to) return false;
  return to->performAction(action, sender);
}

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
  mainThread();
  mainMenu_ = std::move(menu);
}

bool Application::performKeyEquivalent(const std::string& key, unsigned modifiers) {
  mainThread();
  // Held: an action may install another menu.
  const std::shared_ptr<Menu> menu = mainMenu_;
  return menu && menu->performKeyEquivalent(key, modifiers);
}

void Application::registerWindow(Window* window) {
  mainThread();
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void Application::unregisterWindow(Window* window) {
  mainThread();
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (keyWindow_ == window) keyWindow_ = nullptr;
}

void Application::resetForTesting() {
  mainThread();
  appearance_.reset();
  system_ = Appearance::aqua();
  defaultTarget_ = nullptr;
  mainMenu_.reset();
  keyWindow_ = nullptr;
  policy_ = ActivationPolicy::regular;
  active_ = false;
}

}  // namespace tavrin::platform
