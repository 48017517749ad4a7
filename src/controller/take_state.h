// TakeState: the controller's record of the current take, as the rest of the
// application sees it: its id, how it stands or ended, where the press came
// from, and what it produced. The take (TakeSession and its parts) changes
// it through these methods; everything else reads it. Main thread only.
#pragma once

#include <string>

#include "foundation/take_id.h"
#include "foundation/take_outcome.h"
#include "platform/clock.h"

namespace tavrin {

class TakeState {
 public:
  const TakeId& id() const { return id_; }
  // A new take, or replies still on their way must become stale.
  const TakeId& renew() {
    id_ = TakeId::fresh();
    return id_;
  }

  TakeOutcome outcome() const { return outcome_; }
  void setOutcome(TakeOutcome outcome) { outcome_ = outcome; }

  // Where the next press comes from ("menu" unless a shortcut says otherwise);
  // the press reads it once and it returns to "menu".
  const std::string& activationSource() const { return activationSource_; }
  void setActivationSource(std::string source) { activationSource_ = std::move(source); }
  std::string consumeActivationSource() {
    std::string source = std::move(activationSource_);
    activationSource_ = "menu";
    return source;
  }

  platform::WallTime transcriptionStarted() const { return transcriptionStarted_; }
  void markTranscriptionStarted(platform::WallTime at) { transcriptionStarted_ = at; }

  double lastLatency() const { return lastLatency_; }
  void setLastLatency(double seconds) { lastLatency_ = seconds; }

  // The engine's text before the application's own replacements.
  const std::string& rawReview() const { return rawReview_; }
  void setRawReview(std::string text) { rawReview_ = std::move(text); }

  const std::string& lastTranscript() const { return lastTranscript_; }
  void setLastTranscript(std::string text) { lastTranscript_ = std::move(text); }

 private:
  TakeId id_;
  TakeOutcome outcome_ = TakeOutcome::idle;
  std::string activationSource_ = "menu";
  platform::WallTime transcriptionStarted_{};
  double lastLatency_ = 0;
  std::string rawReview_;
  std::string lastTranscript_;
};

}  // namespace tavrin
