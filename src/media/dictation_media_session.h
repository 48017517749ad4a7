// DictationMediaSession: the media ownerships of one take. `begin` pauses once,
// `observe` lets go of ownerships the user has taken back, `end` resumes only
// what is still exactly as it was paused and lets go of the rest. Not locked:
// one thread at a time (the main thread in the application).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/dictation_media_adapter.h"

namespace tavrin {

class DictationMediaSession {
 public:
  using Ownership = std::pair<std::shared_ptr<DictationMediaAdapter>, std::string>;

  // Pauses through the adapters in order while `shouldPause` answers true;
  // does nothing while the session already owns something.
  void begin(const std::vector<std::shared_ptr<DictationMediaAdapter>>& adapters,
             const std::function<bool()>& shouldPause);
  // Drops (finishing without resume) every ownership no longer valid.
  void observe();
  // Finishes every ownership, resuming those still owned; a second call finds nothing.
  void end();

  // The ownerships taken and not yet finished, in pause order.
  const std::vector<Ownership>& owned() const { return owned_; }

 private:
  std::vector<Ownership> owned_;
};

}  // namespace tavrin
