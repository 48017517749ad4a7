/*
 * Keeps the desktop's state behind one lock and hands out copies, so callers never hold references
 * into it. Opening an address records it first, then stops if opening is set to fail or no opener
 * is set; otherwise a child process is started and its exit watched. Failures to start and bad
 * exits both end in `reportOpenFailure`. Observers, the failure handler and process launches run
 * with the lock released, because they may call back into the workspace.
 */
#include "platform/desktop/workspace.h"

#include <algorithm>
#include <cstdio>

#include "platform/process.h"
#include "platform/run_loop.h"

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

// Filters the copy made by the other overload, so the lock is already released while comparing.
std::vector<RunningApplication> Workspace::runningApplications(const std::string& bundleIdentifier) const {
  auto all = runningApplications();
  std::erase_if(all, [&](const RunningApplication& app) { return app.bundleIdentifier != bundleIdentifier; });
  return all;
}

// A known pid is replaced in place and keeps its position. The front application is a separate
// copy and isn't updated here.
void Workspace::addRunningApplication(const RunningApplication& app) {
  auto state = state_.lock();
  auto found = std::find_if(state->apps.begin(), state->apps.end(), [&](const auto& a) { return a.pid == app.pid; });
  if (found != state->apps.end()) {
    *found = app;
    return;
  }
  state->apps.push_back(app);
}

// The entry stays in the list with its flag set, and `runningApplications` leaves it out. Adding
// the same pid again replaces it.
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
    // Tokens only grow and the map is ordered by them, so handlers run in the order they were
    // added. One removed by an earlier handler in this round still runs, because its copy was
    // already taken.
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
  {
    // The inner scope ends the lock before `launchOpener`, which takes it again. The address is
    // recorded even when the answer is false.
    auto state = state_.lock();
    state->openedURLs.push_back(url);
    if (!state->openSucceeds) return false;
    if (!state->opener) return true;
  }
  return launchOpener(url);
}

bool Workspace::openProgram(const std::filesystem::path& program) {
  ProcessSpec spec;
  {
    auto state = state_.lock();
    state->openedURLs.push_back(program.string());
    if (!state->openSucceeds) return false;
    // The opener's presence decides whether programs are started at all; its executable and
    // arguments aren't used, just its environment.
    if (!state->opener) return true;
    spec.environment = state->opener->environment;
  }
  spec.executable = program.string();
  return launchWatched(std::move(spec), program.string(), "The program");
}

// Reads the opener without testing it, so callers must have found it set. The address goes last,
// after the configured arguments.
bool Workspace::launchOpener(const std::string& url) {
  ProcessSpec spec;
  {
    auto state = state_.lock();
    spec.executable = state->opener->executable;
    spec.arguments = state->opener->arguments;
    spec.environment = state->opener->environment;
  }
  spec.arguments.push_back(url);
  return launchWatched(std::move(spec), url, "The desktop's opener");
}

// True means the child started, not that it succeeded. A failed start is reported before this
// returns false, on the calling thread; a failed exit is reported later, after true was returned.
bool Workspace::launchWatched(ProcessSpec spec, const std::string& shown, const std::string& what) {
  // The child's chatter would only land in our terminal; its exit says enough.
  spec.standardInput = Stdio::null();
  spec.standardOutput = Stdio::null();
  spec.standardError = Stdio::null();
  std::shared_ptr<Process> child;
  try {
    child = Process::launch(spec);
  } catch (const ProcessError& error) {
    reportOpenFailure(shown, what + " couldn't start: " + error.what());
    return false;
  }
  // Some openers wait for the program they start, so the exit is watched, not awaited.
  child->observeExit(RunLoop::main(), [this, shown, what, name = std::filesystem::path(spec.executable).filename().string()](
                                          const ExitStatus& status) {
    if (status.success()) return;
    reportOpenFailure(shown, what + " (" + name + ") ended with " + status.describe() + ".");
  });
  return true;
}

void Workspace::reportOpenFailure(const std::string& url, const std::string& reason) {
  std::function<void(const std::string&, const std::string&)> handler;
  {
    auto state = state_.lock();
    // Copied out so the handler runs unlocked and may itself open addresses or replace the
    // handler.
    handler = state->onOpenFailure;
  }
  if (!handler) {
    std::fprintf(stderr, "tavrin: couldn't open %s: %s\n", url.c_str(), reason.c_str());
    return;
  }
  handler(url, reason);
}

void Workspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
  bool opens = false;
  {
    auto state = state_.lock();
    state->revealed.insert(state->revealed.end(), files.begin(), files.end());
    opens = state->opener.has_value() && state->openSucceeds;
  }
  if (!opens || files.empty()) return;
  launchOpener(fileURL(files.front().parent_path()));
}

std::string Workspace::fileURL(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const std::string bytes = std::filesystem::absolute(path).lexically_normal().string();
  std::string url = "file://";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      url += c;
      continue;
    }
    url += '%';
    url += hex[byte >> 4];
    url += hex[byte & 0xF];
  }
  return url;
}

void Workspace::setOpener(std::optional<WorkspaceOpener> opener) {
  auto state = state_.lock();
  state->opener = std::move(opener);
}

void Workspace::setOpenFailureHandler(std::function<void(const std::string&, const std::string&)> handler) {
  auto state = state_.lock();
  state->onOpenFailure = std::move(handler);
}

std::vector<std::string> Workspace::openedURLs() const {
  auto state = state_.lock();
  return state->openedURLs;
}

std::vector<std::filesystem::path> Workspace::revealedFiles() const {
  auto state = state_.lock();
  return state->revealed;
}

// Also governs `openProgram` and whether revealing files opens a folder.
void Workspace::setOpenURLSucceeds(bool succeeds) {
  auto state = state_.lock();
  state->openSucceeds = succeeds;
}

// `nextToken` is kept, so a token from before the reset can't remove an observer added after it.
void Workspace::reset() {
  auto state = state_.lock();
  state->front.reset();
  state->apps.clear();
  state->observers.clear();
  state->openedURLs.clear();
  state->revealed.clear();
  state->openSucceeds = true;
  state->opener.reset();
  state->onOpenFailure = nullptr;
}

}  // namespace tavrin::platform
