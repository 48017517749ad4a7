#include "platform/desktop/workspace.h"

#include <algorithm>

namespace tavrin::platform {

Workspace& Workspace::shared() {
  static Workspace workspace;
  return workspace;
}

std::optional<RunningApplication> Workspace::frontmostApplication() const {
  auto state = state_.lock();
  return state->front;
}

void Workspace::setFrontmostApplication(std::optional<RunningApplication> app) {
  auto state = state_.lock();
  state->front = std::move(app);
}

std::vector<RunningApplication> Workspace::runningApplications() const {
  auto state = state_.lock();
  std::vector<RunningApplication> result;
  for (const auto& app : state->apps) {
    if (!app.terminated) result.push_back(app);
  }
  return result;
}

std::vector<RunningApplication> Workspace::runningApplications(const std::string& bundleIdentifier) const {
  auto all = runningApplications();
  std::erase_if(all, [&](const RunningApplication& app) { return app.bundleIdentifier != bundleIdentifier; });
  return all;
}

void Workspace::addRunningApplication(const RunningApplication& app) {
  auto state = state_.lock();
  auto found = std::find_if(state->apps.begin(), state->apps.end(), [&](const auto& a) { return a.pid == app.pid; });
  if (found != state->apps.end()) {
    *found = app;
    return;
  }
  state->apps.push_back(app);
}

void Workspace::terminateApplication(int pid) {
  auto state = state_.lock();
  for (auto& app : state->apps) {
    if (app.pid == pid) app.terminated = true;
  }
  if (state->front && state->front->pid == pid) state->front.reset();
}

void Workspace::removeAllApplications() {
  auto state = state_.lock();
  state->apps.clear();
  state->front.reset();
}

Workspace::ObserverToken Workspace::addObserver(WorkspaceNotification name, std::function<void()> handler) {
  auto state = state_.lock();
  const ObserverToken token = state->nextToken++;
  state->observers.emplace(token, Observer{name, std::move(handler)});
  return token;
}

void Workspace::removeObserver(ObserverToken token) {
  auto state = state_.lock();
  state->observers.erase(token);
}

void Workspace::post(WorkspaceNotification name) {
  // Copy first: a handler may add or remove observers.
  std::vector<std::function<void()>> handlers;
  {
    auto state = state_.lock();
    for (const auto& [token, observer] : state->observers) {
      if (observer.name == name) handlers.push_back(observer.handler);
    }
  }
  for (auto& handler : handlers) handler();
}

std::size_t Workspace::observerCount(WorkspaceNotification name) const {
  auto state = state_.lock();
  return static_cast<std::size_t>(std::count_if(state->observers.begin(), state->observers.end(),
                                                [&](const auto& entry) { return entry.second.name == name; }));
}

bool Workspace::openURL(const std::string& url) {
  auto state = state_.lock();
  state->openedURLs.push_back(url);
  return state->openSucceeds;
}

void Workspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
  auto state = state_.lock();
  state->revealed.insert(state->revealed.end(), files.begin(), files.end());
}

std::vector<std::string> Workspace::openedURLs() const {
  auto state = state_.lock();
  return state->openedURLs;
}

std::vector<std::filesystem::path> Workspace::revealedFiles() const {
  auto state = state_.lock();
  return state->revealed;
}

void Workspace::setOpenURLSucceeds(bool succeeds) {
  auto state = state_.lock();
  state->openSucceeds = succeeds;
}

void Workspace::reset() {
  auto state = state_.lock();
  state->front.reset();
  state->apps.clear();
  state->observers.clear();
  state->openedURLs.clear();
  state->revealed.clear();
  state->openSucceeds = true;
}

}  // namespace tavrin::platform
