// The controller's stored state, grouped by role. Each group is a plain
// struct with its values right after construction; the controller owns one of
// each and only the controller's own classes change them. The take's record
// (TakeState) and the kept recordings (RecoveryState) are classes of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/status_tone.h"
#include "platform/clock.h"
#include "platform/desktop/workspace.h"
#include "platform/run_loop.h"

namespace tavrin {

// The arguments of the last `refresh`, exactly as the caller gave them.
struct StatusBase {
  std::string headline = "Ready";
  std::string hint;
  StatusTone tone = StatusTone::ready;
  std::optional<std::string> action;  // an action name the controller performs

  bool operator==(const StatusBase&) const = default;
};

// The status line as shown (after the saved-recording notice was added).
struct StatusLineState {
  std::string status = "Ready";
  std::string headline = "Ready";
  std::string hint;
  StatusTone tone = StatusTone::ready;
  std::optional<std::string> action;
  StatusBase base;
  // Test hook: receives a quick-control action's identifier instead of running it.
  std::function<void(const std::string&)> quickActionHook;
};

// Input device names seen in device lists, kept for the run (UID -> name).
struct DeviceNameState {
  std::map<std::string, std::string> microphoneNames;
};

// Quitting, sleep and the observers installed at launch.
struct LifecycleState {
  bool terminating = false;
  bool systemSuspended = false;
  std::vector<platform::Workspace::ObserverToken> lifecycleObservers;
};

// Calibration and synthetic-check flags the launch sets.
struct CheckFlags {
  bool calibrationArmed = false;
  bool calibrationActive = false;
  bool testing = false;
  bool syntheticPending = false;
};

// Why this process could not take the instance lock although no other copy
// holds it: the launch says so and exits with this status.
struct LockProblem {
  std::string sentence;  // which folder or file, and the system's reason
  int exitStatus = 1;    // 0 only for a linked lock file, which counts as a refused duplicate
};

// Launch bookkeeping: the instance lock, the heartbeat and the steps run.
struct LaunchState {
  // Held from the launch until the controller (in the application: the
  // process) ends, so no second instance starts while this one goes down.
  int singletonLock = -1;
  std::optional<LockProblem> lockProblem;
  platform::TimerHandle heartbeat;
  std::vector<std::string> steps;
  int interruptedRecordings = 0;
  std::optional<double> lastRetentionCheck;  // clock seconds of the last retention pruning
};

// Paste spacing remembered between deliveries.
struct PasteSpacingState {
  platform::WallTime lastPasteAt{};
  int lastPastePID = 0;
  bool lastPasteEndedOpen = false;
};

// The support prompt's quiet clock.
struct SupportState {
  std::optional<platform::WallTime> supportQuietSince;
};

}  // namespace tavrin
