#include "platform/desktop/stand_in_desktop.h"

#include <algorithm>

#include "platform/desktop/workspace.h"
#include "platform/keyboard/keyboard.h"

namespace tavrin::platform {

StandInDesktop& StandInDesktop::shared() {
  static StandInDesktop desktop;
  return desktop;
}

void StandInDesktop::install() {
  {
    auto state = state_.lock();
    // The flag is set under the lock, so of several callers just one goes on to set the sink.
    // `reset` leaves the flag and the sink in place.
    if (state->installed) return;
    state->installed = true;
  }
  Keyboard::shared().setOtherAppSink([](const KeyEvent& event) { StandInDesktop::shared().deliver(event); });
}

void StandInDesktop::add(StandInApplication& app) {
  {
    auto state = state_.lock();
    if (std::find(state->apps.begin(), state->apps.end(), &app) == state->apps.end()) state->apps.push_back(&app);
  }
  Workspace::shared().addRunningApplication(app.running());
}

void StandInDesktop::bringToFront(StandInApplication& app) {
  add(app);
  if (auto* previous = frontmost(); previous != nullptr && previous != &app) previous->setFrontmost(false);
  Workspace::shared().setFrontmostApplication(app.running());
  app.setFrontmost(true);
}

void StandInDesktop::clearFront() {
  if (auto* previous = frontmost()) previous->setFrontmost(false);
  Workspace::shared().setFrontmostApplication(std::nullopt);
  AXElement::systemWide()->removeAttribute(kAXFocusedUIElementAttribute);
}

void StandInDesktop::quit(StandInApplication& app) {
  // Must be read before the workspace ends the application, since the answer depends on the
  // workspace's front application.
  const bool wasFront = frontmost() == &app;
  app.setFrontmost(false);
  Workspace::shared().terminateApplication(app.pid());
  if (wasFront) AXElement::systemWide()->removeAttribute(kAXFocusedUIElementAttribute);
  auto state = state_.lock();
  std::erase(state->apps, &app);
}

void StandInDesktop::remove(StandInApplication& app) {
  app.setFrontmost(false);
  auto state = state_.lock();
  std::erase(state->apps, &app);
}

StandInApplication* StandInDesktop::frontmost() const {
  const auto front = Workspace::shared().frontmostApplication();
  if (!front) return nullptr;
  auto state = state_.lock();
  const auto found = std::find_if(state->apps.begin(), state->apps.end(), [&](auto* app) { return app->pid() == front->pid; });
  return found == state->apps.end() ? nullptr : *found;
}

StandInApplication* StandInDesktop::adoptFrontApplication() {
  if (auto* existing = frontmost()) {
    existing->setFrontmost(true);
    return existing;
  }
  const auto front = Workspace::shared().frontmostApplication();
  if (!front) return nullptr;
  auto made = std::make_unique<StandInApplication>(front->pid, front->bundleIdentifier, front->localizedName);
  StandInApplication* app = made.get();
  {
    auto state = state_.lock();
    // Ownership is stored before `bringToFront` registers the raw pointer, and the scope ends
    // first because that call takes the lock itself.
    state->owned.push_back(std::move(made));
  }
  bringToFront(*app);
  return app;
}

bool StandInDesktop::deliver(const KeyEvent& event) {
  // Events without a key code, for which `keyCode()` has no use here, are not delivered.
  if (!event.hasKeyCode()) return false;
  auto* app = frontmost();
  return app != nullptr && app->receiveKey(event.type(), event.keyCode(), event.modifierFlags());
}

void StandInDesktop::reset() {
  std::vector<StandInApplication*> apps;
  std::vector<std::unique_ptr<StandInApplication>> owned;
  {
    auto state = state_.lock();
    apps.swap(state->apps);
    // The swapped-out owners live until the function returns, so the raw pointers to them in
    // `apps` are still valid in the loop below.
    owned.swap(state->owned);
  }
  for (auto* app : apps) app->setFrontmost(false);
  Workspace::shared().setFrontmostApplication(std::nullopt);
  AXElement::systemWide()->removeAttribute(kAXFocusedUIElementAttribute);
}

}  // namespace tavrin::platform
