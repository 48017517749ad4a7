// Trash: moves files and folders to the desktop's trash in the freedesktop.org
// layout that file managers share: the item goes to "<root>/files/<name>" and
// a "<root>/info/<name>.trashinfo" records its original path and the time;
// a name already taken gets " 2", " 3"... The move runs off the main thread
// and its completion is posted to the main run loop. Every trashed path is
// recorded so tests can read it back.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin::platform {

class Trash {
 public:
  using Completion = std::function<void(const Result<std::filesystem::path>& trashed)>;

  explicit Trash(std::filesystem::path root) : root_(std::move(root)) {}
  // "$XDG_DATA_HOME/Trash", or "<home>/.local/share/Trash" without it.
  static std::filesystem::path defaultRoot(const std::string& home, const std::string& xdgDataHome);

  const std::filesystem::path& root() const { return root_; }
  // Moves `item` (an absolute path) now; answers where it went.
  Result<std::filesystem::path> move(const std::filesystem::path& item) const;
  // As `move`, on a background thread; `completion` runs on the main run loop.
  void moveAsync(const std::filesystem::path& item, Completion completion) const;

  static std::vector<std::filesystem::path> trashedItems();
  static void clearRecord();

 private:
  std::filesystem::path root_;
};

}  // namespace tavrin::platform
