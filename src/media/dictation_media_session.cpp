/*
 * Keeps a list of adapters with the tokens they gave when pausing; begin() fills it, observe()
 * drops lost ownerships and end() settles the rest.
 */
#include "media/dictation_media_session.h"

namespace tavrin {

void DictationMediaSession::begin(const std::vector<std::shared_ptr<DictationMediaAdapter>>& adapters,
                                  const std::function<bool()>& shouldPause) {
  // While anything is owned, a second begin does nothing, so held tokens are not mixed with new
  // ones.
  if (!owned_.empty()) return;
  for (const auto& adapter : adapters) {
    // Asked again before each adapter, since pausing may block; what was already paused stays
    // owned until observe() or end().
    if (!shouldPause()) return;
    if (std::optional<std::string> token = adapter->pause()) owned_.emplace_back(adapter, *token);
  }
}

void DictationMediaSession::observe() {
  std::vector<Ownership> kept;
  for (auto& [adapter, token] : owned_) {
    if (adapter->stillOwned(token)) {
      kept.emplace_back(adapter, token);
      continue;
    }
    adapter->finish(token, false);
  }
  owned_ = std::move(kept);
}

void DictationMediaSession::end() {
  // Empty first, so a re-entrant or second end finds nothing.
  std::vector<Ownership> taken = std::move(owned_);
  owned_.clear();
  for (auto& [adapter, token] : taken) adapter->finish(token, adapter->stillOwned(token));
}

}  // namespace tavrin
