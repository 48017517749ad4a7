// modeOf(): a file's permission bits, or 0 when it cannot be read.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace tavrin {

inline mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace tavrin
