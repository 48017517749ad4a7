// DictationMediaAdapter: one family of players behind a small interface. An
// adapter hands out an opaque ownership token when it paused something; only
// the adapter itself reads its tokens. Adapters are shared objects (held by
// shared_ptr) and are called from one thread at a time; they may block while
// they talk to a player.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

class DictationMediaAdapter {
 public:
  virtual ~DictationMediaAdapter() = default;

  // Display name, used in messages.
  virtual std::string name() const = 0;
  // Pauses what this adapter controls; a token when something was paused.
  virtual std::optional<std::string> pause() = 0;
  // True while the playback paused under `token` is still as it was left.
  virtual bool stillOwned(const std::string& token) = 0;
  // Ends the ownership; resumes only when asked to and still safe.
  virtual void finish(const std::string& token, bool resume) = 0;
};

}  // namespace tavrin
