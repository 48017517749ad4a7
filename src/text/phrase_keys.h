// PhraseKeys: the normalised phrase (`CorrectionLearn::normPhrase`) of a
// stored wrong text, remembered so a store that reads its whole file on every
// operation normalises each text once rather than once per operation. The
// key of a text never changes, so a remembered key is always the right one.
// At most `capacity` texts are remembered; past that the memory starts
// afresh. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrin {

class PhraseKeys {
 public:
  explicit PhraseKeys(std::size_t capacity) : capacity_(capacity) {}

  std::string keyOf(std::string_view text) const;
  std::size_t remembered() const;

 private:
  std::size_t capacity_;
  mutable std::mutex lock_;
  mutable std::unordered_map<std::string, std::string> keys_;
};

}  // namespace tavrin
