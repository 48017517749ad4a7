// standardized(): a path's lexically normal text without trailing slashes, so
// two spellings of one folder compare equal. Pure; any thread.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin {

inline std::string standardized(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace tavrin
