// SmallDisk: a real file system of a fixed size (tmpfs) over a folder of the
// test's, for tests of what a full disk does. Only the calling thread sees
// it: the thread gets a mount namespace of its own, private, so no mount
// reaches the host, and goes back to its first namespace when the disk goes.
// Mounting needs CAP_SYS_ADMIN (CI runs as root); an unprivileged run uses
// `rerunAsNamespaceRoot` first. Test support only; one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::testing {

class SmallDisk {
 public:
  // `bytes` of tmpfs on `folder` (made when missing), with at most `inodes`
  // files and folders when not 0; null with `problem` said.
  static std::unique_ptr<SmallDisk> mount(const std::filesystem::path& folder, std::size_t bytes,
                                          std::string& problem, std::size_t inodes = 0);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Fills the disk with a file until at most `leaveFree` bytes are left
  // (whole pages; 0: full).
  void fill(std::size_t leaveFree);
  // Gives back what fill took.
  void unfill();
  // Makes empty files until no file or folder can be made.
  void useUpInodes();
  // Bytes still free.
  std::size_t freeBytes() const;

 private:
  SmallDisk(std::filesystem::path folder, int originalNamespace)
      : folder_(std::move(folder)), originalNamespace_(originalNamespace) {}
  std::filesystem::path folder_;
  int originalNamespace_ = -1;
};

// The outcome of running the current test again as root of a user and mount
// namespace of its own (`unshare -Urm`), for an unprivileged user.
struct NamespaceRerun {
  enum class Outcome { notNeeded, passed, failed, unavailable };
  Outcome outcome = Outcome::notNeeded;
  std::string output;  // the run's own output
};

// notNeeded for root, and inside such a rerun; otherwise runs this test alone
// in `unshare -Urm` and reports how it went.
NamespaceRerun rerunAsNamespaceRoot();

// For a fixture's SetUp: reruns the test where needed, failing or skipping as
// the rerun came out; `ranElsewhere` is set when the rerun ran it, so this
// process only reports it.
void rerunForSmallDisk(bool& ranElsewhere);

}  // namespace tavrin::testing
