/*
 * Makes a uniquely named folder for the owner alone and removes it on destruction, with a
 * non-empty path as the only sign of success.
 */
#include "selftest/settings/snapshot_scratch.h"

#include <sys/stat.h>

#include "platform/uuid.h"

namespace tavrin {

SnapshotScratch::SnapshotScratch(const std::string& prefix) {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) return;
  const auto candidate = base / (prefix + "-" + platform::Uuid::random().string());
  // `mkdir` fails on an existing path, so the destructor only ever removes a folder made here.
  if (::mkdir(candidate.c_str(), 0700) != 0) return;
  path_ = candidate;
}

SnapshotScratch::~SnapshotScratch() {
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace tavrin
