// LoadingWordPicker: the playful word shown while a plain take is
// transcribed. A word never follows itself; every other word is equally
// likely. A value owned by the controller, used on the main thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace tavrin {

class LoadingWordPicker {
 public:
  // Answers an integer in 0 ..< n.
  using Random = std::function<int(int n)>;

  static const std::array<std::string, 34>& words();

  explicit LoadingWordPicker(Random random = defaultRandom());
  std::string next();
  const std::optional<std::string>& last() const { return last_; }

  static Random defaultRandom();

 private:
  Random random_;
  std::optional<std::string> last_;
};

}  // namespace tavrin
