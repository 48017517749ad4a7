// The stand-in workspace: the front application, the running applications,
// sleep and wake notifications, opening URLs and revealing files. There is no
// window server behind it: the applications are whatever a test or the desktop
// configuration put there (plus this process once it registers), and every URL
// opened or file revealed is recorded so tests can read it back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/running_application.h"
#include "platform/guarded.h"

namespace tavrin::platform {

enum class WorkspaceNotification { willSleep, didWake };

class Workspace {
 public:
  using ObserverToken = std::uint64_t;

  // The process-wide workspace.
  static Workspace& shared();

  // Front application; absent when none has the focus.
  std::optional<RunningApplication> frontmostApplication() const;
  void setFrontmostApplication(std::optional<RunningApplication> app);

  // Every known application that has not terminated, in registration order.
  std::vector<RunningApplication> runningApplications() const;
  // Those with the given bundle identifier (terminated ones left out).
  std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const;
  // Adds or replaces (by pid) a running application.
  void addRunningApplication(const RunningApplication& app);
  // Marks an application terminated; the front application is cleared when it was that one.
  void terminateApplication(int pid);
  void removeAllApplications();

  // Observers run synchronously on the posting thread (the main thread in the app).
  ObserverToken addObserver(WorkspaceNotification name, std::function<void()> handler);
  void removeObserver(ObserverToken token);
  void post(WorkspaceNotification name);
  std::size_t observerCount(WorkspaceNotification name) const;

  // Records the URL; answers whether it would open (false only when a test says so).
  bool openURL(const std::string& url);
  void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);
  std::vector<std::string> openedURLs() const;
  std::vector<std::filesystem::path> revealedFiles() const;
  void setOpenURLSucceeds(bool succeeds);

  // Forgets everything (tests).
  void reset();

 private:
  struct Observer {
    WorkspaceNotification name;
    std::function<void()> handler;
  };

  struct State {
    std::optional<RunningApplication> front;
    std::vector<RunningApplication> apps;
    std::map<ObserverToken, Observer> observers;
    ObserverToken nextToken = 1;
    std::vector<std::string> openedURLs;
    std::vector<std::filesystem::path> revealed;
    bool openSucceeds = true;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
