/*
 * Opens the output folder and then the scratch folder, stopping at the first failure, so a status
 * of 0 means that both exist.
 */
#include "selftest/settings/snapshot_folders.h"

#include <ostream>

#include "controller/dictation.h"

namespace tavrin {

SnapshotFolders::SnapshotFolders(const std::optional<std::string>& folder, const std::string& mode,
                                 const std::string& scratchPrefix, std::ostream& out, std::ostream& err) {
  if (!folder || folder->empty()) {
    out << "usage: " << mode << " <dir>\n";
    status_ = 2;
    return;
  }
  std::error_code error;
  output_ = std::filesystem::absolute(*folder, error);
  // A folder that already exists is no error here, so one test below covers both calls.
  if (!error) std::filesystem::create_directories(output_, error);
  if (error) {
    err << "cannot create " << *folder << ": " << error.message() << "\n";
    status_ = 1;
    return;
  }
  scratch_.emplace(scratchPrefix);
  if (!scratch_->ready()) {
    err << "cannot make a scratch folder\n";
    status_ = 1;
  }
}

const std::filesystem::path& SnapshotFolders::scratch() const {
  // A static empty path, so the returned reference stays valid without a scratch folder.
  static const std::filesystem::path none;
  return scratch_ ? scratch_->path() : none;
}

platform::Preferences SnapshotFolders::preferences(const std::string& name) const {
  // Needs a status of 0: with an empty scratch path this would be the relative folder
  // "Preferences".
  return platform::Preferences(std::string(Dictation::previewDomainBase) + "." + name, scratch() / "Preferences");
}

}  // namespace tavrin
