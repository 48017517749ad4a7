/*
 * Caches normalised phrases under one mutex, computing a missing one outside the lock.
 */
#include "text/phrase_keys.h"

#include "text/correction_learn.h"

namespace tavrin {

std::string PhraseKeys::keyOf(std::string_view text) const {
  std::string owned(text);
  {
    std::lock_guard guard(lock_);
    if (auto found = keys_.find(owned); found != keys_.end()) return found->second;
  }
  // Two threads may both miss the same text; emplace then keeps the first key, which equals the
  // second.
  std::string key = CorrectionLearn::normPhrase(owned);
  std::lock_guard guard(lock_);
  if (keys_.size() >= capacity_) keys_.clear();
  keys_.emplace(std::move(owned), key);
  return key;
}

std::size_t PhraseKeys::remembered() const {
  std::lock_guard guard(lock_);
  return keys_.size();
}

}  // namespace tavrin
