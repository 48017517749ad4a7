// SnapshotScratch: a private folder under the system's temporary folder for
// one snapshot run ("<prefix>-<uuid>", mode 0700): its fresh preferences
// domains and fake engine configurations live here, never in the user's
// folders. The folder and everything in it is removed when the object goes,
// also when the run failed half-way.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin {

class SnapshotScratch {
 public:
  explicit SnapshotScratch(const std::string& prefix);
  ~SnapshotScratch();
  SnapshotScratch(const SnapshotScratch&) = delete;
  SnapshotScratch& operator=(const SnapshotScratch&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }
  bool ready() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

}  // namespace tavrin
