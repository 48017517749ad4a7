// RecoveryState: the kept recordings the status line, a retry and quitting
// look at during one run: the last recording kept, the one kept only for this
// session (when the store could not take it) and the one being retried.
// The controller owns it; keeping a recording (FailedRecordings) and a retry
// change it through these methods. Main thread only.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrin {

class RecoveryState {
 public:
  using Path = std::filesystem::path;

  // `previewRoot`: the store a preview run uses instead of the user's.
  explicit RecoveryState(Path previewRoot) : previewRoot_(std::move(previewRoot)) {}

  const Path& previewRoot() const { return previewRoot_; }
  const std::optional<Path>& sessionFailedAudio() const { return sessionFailedAudio_; }
  const std::optional<Path>& lastSavedFailedAudio() const { return lastSavedFailedAudio_; }
  const std::optional<Path>& retryingFailedAudio() const { return retryingFailedAudio_; }
  bool retrying() const { return retryingFailedAudio_.has_value(); }

  // A recording now lies in the store.
  void keptInStore(const Path& audio) { lastSavedFailedAudio_ = audio; }
  // A recording stays only for this run; returns the one it replaces, if any.
  std::optional<Path> keptForSession(const Path& audio) {
    std::optional<Path> replaced;
    if (sessionFailedAudio_ && *sessionFailedAudio_ != audio) replaced = sessionFailedAudio_;
    sessionFailedAudio_ = audio;
    lastSavedFailedAudio_ = audio;
    return replaced;
  }
  // Quitting: hands over the session-only recording and forgets it.
  std::optional<Path> takeSessionFailedAudio() {
    auto audio = std::move(sessionFailedAudio_);
    sessionFailedAudio_.reset();
    return audio;
  }
  // The session-only recording is gone (discarded); a newer one stays.
  void forgetSessionFailedAudio(const Path& audio) {
    if (sessionFailedAudio_ == audio) sessionFailedAudio_.reset();
  }
  void startRetry(const Path& audio) { retryingFailedAudio_ = audio; }
  void endRetry() { retryingFailedAudio_.reset(); }

 private:
  Path previewRoot_;
  std::optional<Path> sessionFailedAudio_;
  std::optional<Path> lastSavedFailedAudio_;
  std::optional<Path> retryingFailedAudio_;
};

}  // namespace tavrin
