// A private root folder ("Recovered Recordings", "Local History") opened
// without following a symbolic link: O_NOFOLLOW|O_DIRECTORY, then everything
// inside is made, listed, protected and removed through the descriptor, so a
// link put in the root's place is refused and nothing outside is touched.
// Move-only; owns its descriptor. Used on one thread at a time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin {

class PrivateRoot {
 public:
  enum class Create { no, withParents };
  static constexpr unsigned permissions = 0700;

  // Opens (and with `withParents` first makes, 0700) the root. A root that is a
  // symbolic link or not a folder fails with "<name> is not a real folder"; a
  // missing root without `withParents` fails with ENOENT.
  static platform::Result<PrivateRoot> open(const std::filesystem::path& path, Create create);
  // Whether an error of `open` is a missing root.
  static bool isMissing(const platform::Error& error);

  PrivateRoot(PrivateRoot&& other) noexcept;
  PrivateRoot& operator=(PrivateRoot&& other) noexcept;
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;
  ~PrivateRoot();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Sets the root's permissions to 0700 (fchmod).
  platform::Result<void> protect() const;
  // The names inside, "." and ".." left out.
  platform::Result<std::vector<std::string>> names() const;
  // Makes a folder `name` inside with permissions 0700 (no parents).
  platform::Result<void> makeFolder(const std::string& name) const;
  // Removes `name` inside and everything in it, never following a link.
  platform::Result<void> removeTree(const std::string& name) const;

 private:
  PrivateRoot(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace tavrin
