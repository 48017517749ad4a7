/*
 * Replaces each occurrence of the stored token in one left-to-right pass that resumes after every
 * match; the environment form sends each value through the same pass and leaves the keys as they
 * are.
 */
#include "setup/setup_token_mask.h"

#include <algorithm>

namespace tavrin {

void SetupTokenMask::set(std::string token) {
  clear();
  token_ = std::move(token);
}

void SetupTokenMask::clear() {
  std::fill(token_.begin(), token_.end(), '\0');
  token_.clear();
}

std::string SetupTokenMask::apply(std::string_view text) const {
  // An empty token would match at every position without moving forward, so the loop below would
  // never end.
  if (token_.empty() || text.size() < token_.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(token_, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out += mark;
    at = found + token_.size();
  }
  out.append(text.substr(at));
  return out;
}

std::map<std::string, std::string> SetupTokenMask::apply(const std::map<std::string, std::string>& environment) const {
  std::map<std::string, std::string> masked;
  for (const auto& [key, value] : environment) masked.emplace(key, apply(value));
  return masked;
}

}  // namespace tavrin
