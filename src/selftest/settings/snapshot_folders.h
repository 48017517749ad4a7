// SnapshotFolders: what every snapshot mode opens before drawing: the output
// folder named on the command line (made absolute, created when missing) and
// a private scratch folder (`SnapshotScratch`, removed with this object) for
// the run's fresh preferences domains and fake configurations. Opening
// prints the mode's usage line without a folder (status 2) and the reason
// when a folder cannot be made (status 1). Main thread only.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "selftest/settings/snapshot_scratch.h"
#include "platform/preferences.h"

namespace tavrin {

class SnapshotFolders {
 public:
  // `mode` is the flag, e.g. "--settings-snapshot"; `scratchPrefix` names the scratch folder.
  SnapshotFolders(const std::optional<std::string>& folder, const std::string& mode, const std::string& scratchPrefix,
                  std::ostream& out, std::ostream& err);

  // 0 when both folders are ready, else the status the mode ends with.
  int status() const { return status_; }
  const std::filesystem::path& output() const { return output_; }
  // Empty unless `status()` is 0.
  const std::filesystem::path& scratch() const;
  // A fresh preview preferences domain ("<preview base>.<name>") kept in the scratch folder.
  platform::Preferences preferences(const std::string& name) const;

 private:
  int status_ = 0;
  std::filesystem::path output_;
  std::optional<SnapshotScratch> scratch_;
};

}  // namespace tavrin
