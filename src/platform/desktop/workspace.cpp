#include "platform/desktop/workspace.h"

#include <algorithm>

namespace tavrin::platform {

Workspace& Workspace::shared() {
  static Workspace workspace;
  return workspace;
}

std::optional<RunningApplication> Workspace::frontmostApplication() const {
  std::lock_guard lock(mutex_);
  return front_;
}

void Workspace::setFrontmostApplication(std::optional<RunningApplication> app) {
  std::lock_guard lock(mutex_);
  front_ = std::move(app);
}

std::vector<RunningApplication> Workspace::runningApplications() const {
  std::lock_guard lock(mutex_);
  std::vector<RunningApplication> result;
  for (const auto& app : apps_) {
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
  std::lock_guard lock(mutex_);
  auto found = std::find_if(apps_.begin(), apps_.end(), [&](const auto& a) { return a.pid == app.pid; });
  if (found != apps_.end()) {
    *found = app;
    return;
  }
  apps_.push_back(app);
}

void Workspace::terminateApplication(int pid) {
  std::lock_guard lock(mutex_);
  for (auto& app : apps_) {
    if (app.pid == pid) app.terminated = true;
  }
  if (front_ && front_->pid == pid) front_.reset();
}

void Workspace::removeAllApplications() {
  std::lock_guard lock(mutex_);
  apps_.clear();
  front_.reset();
}

Workspace::ObserverToken Workspace::addObserver(WorkspaceNotification name, std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  const ObserverToken token = nextToken_++;
  observers_.emplace(token, Observer{name, std::move(handler)});
  return token;
}

void Workspace::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

void Workspace::post(WorkspaceNotification name) {
  // Copy first: a handler may add or remove observers.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : observers_) {
      if (observer.name == name) handlers.push_back(observer.handler);
    }
  }
  for (auto& handler : handlers) handler();
}

std::size_t Workspace::observerCount(WorkspaceNotification name) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(observers_.begin(), observers_.end(),
                                                [&](const auto& entry) { return entry.second.name == name; }));
}

bool Workspace::openURL(const std::string& url) {
  std::lock_guard lock(mutex_);
  openedURLs_.push_back(url);
  return openSucceeds_;
}

void Workspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
  std::lock_guard lock(mutex_);
  revealed_.insert(revealed_.end(), files.begin(), files.end());
}

std::vector<std::string> Workspace::openedURLs() const {
  std::lock_guard lock(mutex_);
  return openedURLs_;
}

std::vector<std::filesystem::path> Workspace::revealedFiles() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

void Workspace::setOpenURLSucceeds(bool succeeds) {
  std::lock_guard lock(mutex_);
  openSucceeds_ = succeeds;
}

void Workspace::reset() {
  std::lock_guard lock(mutex_);
  front_.reset();
  apps_.clear();
  observers_.clear();
  openedURLs_.clear();
  revealed_.clear();
  openSucceeds_ = true;
}

}  // namespace tavrin::platform
