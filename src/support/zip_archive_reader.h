// ZipArchiveReader: unpacks a zip into a folder with libzip for the log
// self-test's read-back. Refuses entry names that are absolute or climb out
// with "..", files over a size bound, and never writes through links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin {

class ZipArchiveReader {
 public:
  ZipArchiveReader() = delete;

  static constexpr std::uint64_t maxTotalBytes = 256ull << 20;

  // The entry names, in archive order.
  static platform::Result<std::vector<std::string>> entryNames(const std::filesystem::path& zip);
  // Unpacks every entry below `destination` (created when missing); the names written.
  static platform::Result<std::vector<std::string>> unpack(const std::filesystem::path& zip,
                                                           const std::filesystem::path& destination);
  // False for "", "/x", "a/../b", "..", "C:\x" and names with a NUL byte or backslash.
  static bool safeEntryName(const std::string& name);
};

}  // namespace tavrin
