// MacDictationMedia: the application's media-control facade, created with the
// controller and kept for its lifetime. Media control is compiled out of the
// application path in this build, so the facade only reports that, and `end`
// just hands its follow-up to the main queue so callers can chain work after
// the release of media without special cases. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrin {

struct MacDictationMediaHooks {
  // Schedules work asynchronously on the main queue.
  std::function<void(std::function<void()>)> postToMain;
};

class MacDictationMedia {
 public:
  static constexpr const char* kNotIncludedStatus = "Media control is not included in this build";

  explicit MacDictationMedia(MacDictationMediaHooks hooks);

  // One-line state, reported as "mediaControlStatus" in the runtime status.
  const std::string& status() const { return status_; }
  void prewarm() {}
  // Nothing to release here; `afterMediaRelease` runs later on the main queue.
  void end(bool wait, std::function<void()> afterMediaRelease);

  // Whether takes pause media: never without media control compiled in; else the
  // stored "pauseMedia" preference, true when absent.
  static bool pauseMediaEnabled(bool mediaControlCompiled, std::optional<bool> storedPauseMedia);

 private:
  MacDictationMediaHooks hooks_;
  std::string status_ = kNotIncludedStatus;
};

}  // namespace tavrin
