/*
 * Keeps the process-wide UI state and works out from it who receives an action and which dialog
 * blocks a window. Windows are held as plain pointers in the window list, the key window and the
 * modal sessions, so unregisterWindow has to clear all three before a window is destroyed. The
 * modal sessions form a stack that is searched from the last begun to the first.
 */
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
  // Loops over a copy, because a window registered during a notification could reallocate the list
  // and invalidate the iterators.
  auto windows = windows_;
  for (Window* w : windows) {
    if (View* frame = w->frameView()) frame->notifyAppearanceChanged();
  }
}

bool Application::sendAction(const std::string& action, ActionTarget* target, UIObject* sender) {
  mainThread();
  if (action.empty()) return false;
  // The default target replaces only a null target. When a given target declines the action, it is
  // not passed on.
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
  // A session goes when either of its windows goes; otherwise blockerOf would compare with, or
  // return, a dangling pointer.
  modal_.erase(std::remove_if(modal_.begin(), modal_.end(),
                              [&](const ModalSession& s) { return s.dialog == window || s.parent == window; }),
               modal_.end());
}

void Application::beginModalSession(Window& dialog, Window* parent) {
  mainThread();
  modal_.push_back({&dialog, parent});
}

void Application::endModalSession(const Window& dialog) {
  mainThread();
  modal_.erase(std::remove_if(modal_.begin(), modal_.end(), [&](const ModalSession& s) { return s.dialog == &dialog; }),
               modal_.end());
}

Window* Application::blockerOf(const Window& window) const {
  mainThread();
  if (window.level() >= WindowLevel::popUpMenu) return nullptr;
  // Take sheet S on window W, then alert A for the whole application. W and S both get A, while A
  // meets its own session first and gets null. Once A ends, W gets S and S gets null.
  for (auto s = modal_.rbegin(); s != modal_.rend(); ++s) {
    if (s->dialog == &window) return nullptr;
    if (s->parent == nullptr || s->parent == &window) return s->dialog;
  }
  return nullptr;
}

Window* Application::modalWindow() const {
  mainThread();
  for (auto s = modal_.rbegin(); s != modal_.rend(); ++s) {
    // Sheets are skipped, so an alert is still found when a sheet was begun on top of it.
    if (s->parent == nullptr) return s->dialog;
  }
  return nullptr;
}

bool Application::bringModalForward() {
  Window* dialog = modalWindow();
  if (dialog == nullptr) return false;
  dialog->makeKeyAndOrderFront();
  return true;
}

// The window list is left alone: registered windows stay registered.
void Application::resetForTesting() {
  mainThread();
  appearance_.reset();
  system_ = Appearance::aqua();
  defaultTarget_ = nullptr;
  mainMenu_.reset();
  keyWindow_ = nullptr;
  modal_.clear();
  policy_ = ActivationPolicy::regular;
  active_ = false;
}

}  // namespace tavrin::platform
