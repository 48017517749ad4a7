// WritableFolders: the folders the application must be able to write before
// it runs (its data, settings and log folders, from the standard places).
// Each is made when missing, with permissions 0700 and any missing parents
// (as the XDG rules make a missing base folder), then tested for writing as
// this user. The first that fails is said with its path, the part of the
// path that failed and the system's reason, and how the home folder was found
// when HOME is not set. Values only; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/standard_places.h"

namespace tavrin {

class WritableFolders {
 public:
  // Where the home folder came from: the HOME variable, or the user database when it is unset.
  enum class HomeSource { environment, userDatabase };

  struct Folder {
    std::string role;  // "data folder", "settings folder", "log folder"
    std::filesystem::path path;
  };

  struct Problem {
    Folder folder;
    std::filesystem::path failedAt;  // the folder itself or the part of its path that failed
    std::string reason;              // the system's error ("Permission denied", ...)
  };

  WritableFolders(std::filesystem::path home, HomeSource homeSource, std::vector<Folder> folders);
  // The application's own data, settings and log folders under these places.
  static std::vector<Folder> applicationFolders(const platform::StandardPlaces& places);

  // Makes and tests each folder in order; the first problem, none when all can be written.
  std::optional<Problem> check() const;
  // One line for standard error: which folder, where it failed and why.
  std::string sentence(const Problem& problem) const;

 private:
  std::optional<Problem> checkOne(const Folder& folder) const;

  std::filesystem::path home_;
  HomeSource homeSource_;
  std::vector<Folder> folders_;
};

}  // namespace tavrin
