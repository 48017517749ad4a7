// Descriptor-based file access for small data files. Every read opens the path
// once without following a final symbolic link, checks the open descriptor (not
// the path) and reads at most a bounded number of bytes; every new file is
// created exclusively, so a planted file or link is never written through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::safe_file {

enum class ReadStatus {
  ok,
  failed,      // open or read failed; `error` holds errno
  symlink,     // the path itself is a symbolic link
  notRegular,  // a folder, device, pipe or socket
  tooLarge,    // more than the limit
};

struct ReadResult {
  ReadStatus status = ReadStatus::failed;
  int error = 0;
  std::string bytes;
  mode_t mode = 0;  // permission bits of the file read
  bool ok() const { return status == ReadStatus::ok; }
};

// Why a read failed, as a short log token: "link", "not-regular-file",
// "too-large", "missing" or "unreadable" (empty for a read that worked).
std::string_view readProblem(const ReadResult& read);

// Reads a regular file of at most `limit` bytes; never reads more than limit + 1.
ReadResult readNoFollow(const std::filesystem::path& path, std::size_t limit);

// Creates `path` (which must not exist) with `mode`, writes `bytes` and syncs
// them. Returns 0 or errno; on failure nothing is left at `path`.
int createExclusive(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Creates every missing folder of `folder` with `mode`. Returns 0 or errno.
int makeFolders(const std::filesystem::path& folder, mode_t mode);

// A folder for the user's own text: missing folders are made 0700 and the
// folder itself is set to 0700 even when it existed. Returns 0 or errno.
int makePrivateFolder(const std::filesystem::path& folder);

// A sibling name for a temporary file: `prefix` + a fresh upper-case UUID.
std::filesystem::path temporarySibling(const std::filesystem::path& target, std::string_view prefix);

// Writes `bytes` to a fresh temporary sibling and renames it over `target`.
// The temporary file is gone afterwards in every case. Returns 0 or errno;
// `createFailed` tells whether the temporary file could not be made.
int replaceAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                      std::string_view prefix, bool* createFailed = nullptr);

// Removes a folder and everything in it, walking by descriptor and never
// following a link out of it (a link or file in the folder's place is unlinked);
// failures are ignored.
void removeTree(const std::filesystem::path& folder);

// A fresh random UUID in canonical upper-case form.
std::string newUUIDString();

}  // namespace tavrin::safe_file
