// SetupTokenMask: hides the user's download token in whatever the setup tool
// prints or the flow keeps (activity, raw tail, errors, details, the launch
// record). Every occurrence of the token's value becomes "[token]"; with no
// token, text passes unchanged. Holds a copy of the token only while set;
// `clear()` wipes it. Main thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tavrin {

class SetupTokenMask {
 public:
  static constexpr const char* mark = "[token]";

  void set(std::string token);
  void clear();
  bool active() const { return !token_.empty(); }

  std::string apply(std::string_view text) const;
  // An environment with every value masked.
  std::map<std::string, std::string> apply(const std::map<std::string, std::string>& environment) const;

 private:
  std::string token_;
};

}  // namespace tavrin
