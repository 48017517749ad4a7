// TemporaryRun: this run's folder in the temporary root, "vemo-run-<UUID>",
// which holds the take folders and the worker's folder. The run keeps an
// exclusive lock on the folder's "run.lock" for as long as it lives (closed on
// exec, so no child holds it). A run folder whose lock can be taken, or that
// has none, was left by a run that has ended (killed, crashed, a kept
// recording waiting for the next start), and what it holds can be taken over.
// The folder is made under a hidden name and renamed once locked, so another
// run never finds it unlocked. Main thread only.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/result.h"

namespace tavrin {

class TemporaryRun {
 public:
  static constexpr const char* folderPrefix = "vemo-run-";
  static constexpr const char* lockName = "run.lock";

  // Makes and locks a new run folder under `root` (0700).
  static platform::Result<TemporaryRun> open(const std::filesystem::path& root);

  TemporaryRun(TemporaryRun&& other) noexcept;
  TemporaryRun& operator=(TemporaryRun&& other) = delete;
  TemporaryRun(const TemporaryRun&) = delete;
  ~TemporaryRun();

  const std::filesystem::path& folder() const { return folder_; }
  // The run ends cleanly: the lock goes, and the folder with it when nothing
  // was left in it for the next start. Destroying the run does the same.
  void close();

  // The run folders under `root` that no living run holds, in listing order.
  static std::vector<std::filesystem::path> endedRuns(const std::filesystem::path& root);

 private:
  TemporaryRun(std::filesystem::path folder, int lock) : folder_(std::move(folder)), lock_(lock) {}
  std::filesystem::path folder_;
  int lock_ = -1;
};

}  // namespace tavrin
