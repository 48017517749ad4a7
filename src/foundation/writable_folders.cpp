/*
 * Makes and tests the listed folders in order, stops at the first failure and puts that failure
 * into one line. Folders made before the failure stay in place. The home folder and its source
 * serve only the wording; they do not affect the test.
 */
#include "foundation/writable_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin {

namespace {

// The part of `path` that is there but is not a folder, when one is: where a
// "Not a directory" really comes from.
std::filesystem::path notAFolder(const std::filesystem::path& path) {
  // Climbs from the full path towards the root. If /srv/x is a plain file, making /srv/x/y fails
  // with ENOTDIR; stat fails on /srv/x/y as well, and the next step up returns /srv/x.
  for (auto part = path; part.has_relative_path(); part = part.parent_path()) {
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return part;
  }
  return path;
}

}  // namespace

WritableFolders::WritableFolders(std::filesystem::path home, HomeSource homeSource, std::vector<Folder> folders)
    : home_(std::move(home)), homeSource_(homeSource), folders_(std::move(folders)) {}

std::vector<WritableFolders::Folder> WritableFolders::applicationFolders(const platform::StandardPlaces& places) {
  return {{"data folder", places.folder(platform::StandardPlace::applicationData)},
          {"settings folder", places.folder(platform::StandardPlace::preferences)},
          {"log folder", places.folder(platform::StandardPlace::logs)}};
}

std::optional<WritableFolders::Problem> WritableFolders::check() const {
  for (const auto& folder : folders_) {
    if (auto problem = checkOne(folder)) return problem;
  }
  return std::nullopt;
}

std::optional<WritableFolders::Problem> WritableFolders::checkOne(const Folder& folder) const {
  std::filesystem::path built;
  for (const auto& part : folder.path) {
    built /= part;
    // EEXIST says only that the name is taken, perhaps by a plain file. The next part then fails
    // with ENOTDIR, or the S_ISDIR test below catches it when it is the last part.
    if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
    // Kept because notAFolder() calls stat, which can change errno.
    const int error = errno;
    return Problem{folder, error == ENOTDIR ? notAFolder(built) : built, std::strerror(error)};
  }
  struct stat info {};
  // stat follows links, so a link to a folder is accepted.
  if (::stat(folder.path.c_str(), &info) != 0) return Problem{folder, folder.path, std::strerror(errno)};
  if (!S_ISDIR(info.st_mode)) return Problem{folder, folder.path, std::strerror(ENOTDIR)};
  // A read-only file system answers EROFS here too, for root as for anyone.
  if (::access(folder.path.c_str(), W_OK | X_OK) != 0) return Problem{folder, folder.path, std::strerror(errno)};
  return std::nullopt;
}

std::string WritableFolders::sentence(const Problem& problem) const {
  std::string text = "can't write the " + problem.folder.role + " " + problem.folder.path.string() + ": ";
  // The failing part is named only when it differs from the folder, whose path is already in the
  // text. For /home/a/data, a failure at /home/a adds "the home folder /home/a: ".
  if (problem.failedAt == home_ && problem.failedAt != problem.folder.path) {
    text += "the home folder " + home_.string() + ": ";
  } else if (problem.failedAt != problem.folder.path) {
    text += problem.failedAt.string() + ": ";
  }
  text += problem.reason;
  if (homeSource_ == HomeSource::userDatabase) {
    text += " (HOME is not set; the home folder " + home_.string() + " is the user database's)";
  }
  return text;
}

}  // namespace tavrin
