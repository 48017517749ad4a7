// The single-instance lock: an exclusive, non-blocking advisory lock (flock)
// on "instance.lock" in the application's data place.
// The file is opened without following a symbolic link and closed on exec,
// kept at permissions 0600, never written and never removed; the lock dies
// with the descriptor, so a file left by an ended process does not block.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin {

struct InstanceLockAttempt {
  enum class Outcome { acquired, directoryUnavailable, openFailed, lockHeld };

  Outcome outcome = Outcome::directoryUnavailable;
  int descriptor = -1;         // held only when acquired
  int error = 0;               // errno of the failed step
  std::string errorDescription;  // folder failures
  std::filesystem::path failedAt;  // folder failures: the part of the folder's path that failed
};

inline constexpr const char* kInstanceLockFileName = "instance.lock";
// Creates the folder (missing parts with 0700), opens the lock file and takes the lock.
InstanceLockAttempt acquireInstanceLock(const std::filesystem::path& folder);

// Creates a folder and any missing parents with permissions 0700; false on failure, with the
// system's description of the error and the part of the path that failed.
bool makePrivateFolders(const std::filesystem::path& folder, std::string& errorDescription,
                        std::filesystem::path* failedAt = nullptr);

}  // namespace tavrin
