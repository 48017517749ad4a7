// ZipArchiveWriter: packs one folder into a zip with the folder itself as the
// archive's single top entry (plain files and folders, Unix modes 0644/0755,
// no extra attributes), built in memory with libzip, then written to a new
// file created exclusively with mode 0600 under a temporary name and moved to
// its final name only when complete, never over an existing file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace tavrin {

class ZipArchiveWriter {
 public:
  ZipArchiveWriter() = delete;

  // The archive's bytes for `folder` (entries "<folder name>/...", sorted).
  static platform::Result<std::string> pack(const std::filesystem::path& folder);
  // Writes `bytes` to `destination`, which must not exist yet (EEXIST otherwise).
  static platform::Result<bool> writeExclusive(const std::string& bytes, const std::filesystem::path& destination);
};

}  // namespace tavrin
