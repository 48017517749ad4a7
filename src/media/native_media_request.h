// NativeMediaRequest: the four arguments of the native helper child — bundle,
// operation, item id (standard Base64 of its UTF-8 text) and time (decimal
// text of a double) — and the one validation both sides apply. Only the two
// native players and the three operations ever pass, so no caller can make
// the child run any other script. A value type.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {

struct NativeMediaRequest {
  static constexpr std::size_t kMaxEncodedIDBytes = 5500;
  static constexpr std::size_t kMaxIDBytes = 4096;
  static constexpr double kMaxTime = 1e12;

  std::string bundle;
  std::string operation;  // "snapshot", "pause" or "resume"
  std::string id;
  double time = 0;

  // "com.apple.Music" and "com.spotify.client".
  static const std::set<std::string>& nativeBundles();
  static bool isOperation(const std::string& operation);

  // The request, or nothing when any rule fails.
  static std::optional<NativeMediaRequest> validate(const std::vector<std::string>& arguments);
  // The four arguments for this request.
  std::vector<std::string> arguments() const;
};

}  // namespace tavrin
