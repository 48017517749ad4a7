// Small private data files: at most 1 MiB, never read through a symbolic link,
// kept in a folder of permissions 0700, written as a 0600 ".private-" temporary
// file that is renamed over the target, so a reader sees the old or the new
// content and never a partial file. Failures throw DomainError.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tavrin {

class PrivateLocalFile {
 public:
  static constexpr std::size_t sizeLimit = 1'048'576;
  static constexpr unsigned folderPermissions = 0700;
  static constexpr unsigned filePermissions = 0600;
  static constexpr const char* temporaryPrefix = ".private-";

  static constexpr const char* tooLargeMessage = "Local file exceeds the 1 MiB limit";
  static constexpr const char* cannotWriteMessage = "Could not write private local data";
  static constexpr const char* refusedReadMessage = "Local file exceeds the 1 MiB limit or is a symbolic link";

  // Stores exactly `bytes` at `target`.
  static void write(const std::string& bytes, const std::filesystem::path& target);
  // The whole content of a regular file of at most 1 MiB.
  static std::string read(const std::filesystem::path& location);
};

}  // namespace tavrin
