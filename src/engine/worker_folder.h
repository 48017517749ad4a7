// File access inside the worker folder. The sandboxed worker may write there,
// so nothing in it is trusted: every open refuses a final symbolic link
// (O_NOFOLLOW), checks that the descriptor is a regular file, never blocks on a
// planted FIFO, and reads at most a fixed number of bytes; new files are
// created exclusively. Removal walks the tree by descriptor and never follows
// a link out of it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::worker_folder {

inline constexpr const char* kFolderPrefix = "vemo-dictation-worker-";
inline constexpr const char* kErrorLogName = "worker-error.log";

// The real path of a temporary root (every link resolved); nothing on failure.
std::optional<std::filesystem::path> resolveRoot(const std::filesystem::path& root);

// Creates "<root>/vemo-dictation-worker-<UUID>" with 0700, parents not created.
// Returns the folder or throws DomainError with the system's text.
std::filesystem::path create(const std::filesystem::path& realRoot);

// Creates an empty file with 0600 and opens it for writing (append). -1 on
// failure with errno set; an existing entry of that name is a failure.
int createLogForWriting(const std::filesystem::path& path);

// The last `maxBytes` of a regular file (starting at a line when cut), or
// nothing when it is missing, a link, not a regular file or unreadable.
std::optional<std::string> readTail(const std::filesystem::path& path, std::size_t maxBytes);

// The first `maxBytes` of a regular file, with the same refusals as readTail.
std::optional<std::string> readHead(const std::filesystem::path& path, std::size_t maxBytes);

// Copies a file into the folder under a new name (0600, created exclusively).
// Returns 0 or errno; nothing is left behind on failure.
int copyIn(const std::filesystem::path& source, const std::filesystem::path& destination);

// Removes a folder and everything in it without following links; failures are ignored.
void removeTree(const std::filesystem::path& folder);

}  // namespace tavrin::worker_folder
