// The workspace: the front application, the running applications, sleep and
// wake notifications, opening URLs and revealing files. The applications are
// whatever a test, the desktop configuration or the real desktop put there
// (plus this process once it registers). Every URL opened or file revealed is
// recorded so tests can read it back; when an opener is set (the desktop's
// `xdg-open` on a real desktop) the address is also handed to it, and an
// opener that cannot start or ends in failure reaches the failure handler on
// the main run loop. Open and reveal are called on the main thread.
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

struct ProcessSpec;

enum class WorkspaceNotification { willSleep, didWake };

// The desktop's opener: run as `executable arguments... address`.
struct WorkspaceOpener {
  std::string executable;  // absolute path
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // the child's whole environment
};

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

  // Records the URL and hands it to the opener when one is set; answers
  // whether it would open (false when a test says so or the opener can't start).
  bool openURL(const std::string& url);
  // Records the program's path among the opened addresses and, where an
  // opener is set (a real desktop), starts it in the opener's environment.
  bool openProgram(const std::filesystem::path& program);
  // Opens the folder that holds the files (a file manager started by the
  // opener cannot be asked to select them).
  void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);
  // "file://" and the absolute path, percent-encoded byte by byte except
  // letters, digits, "-._~" and "/".
  static std::string fileURL(const std::filesystem::path& path);
  // Nothing: addresses are only recorded (the stand-in desktop).
  void setOpener(std::optional<WorkspaceOpener> opener);
  // Called with the address and why it did not open.
  void setOpenFailureHandler(std::function<void(const std::string& url, const std::string& reason)> handler);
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
    std::optional<WorkspaceOpener> opener;
    std::function<void(const std::string&, const std::string&)> onOpenFailure;
  };
  bool launchOpener(const std::string& url);
  // Starts `spec` without waiting; a failure to start or a failed exit reaches the handler under `shown`.
  bool launchWatched(ProcessSpec spec, const std::string& shown, const std::string& what);
  void reportOpenFailure(const std::string& url, const std::string& reason);
  Guarded<State> state_;
};

}  // namespace tavrin::platform
