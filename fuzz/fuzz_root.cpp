/*
 * Builds the folder tree on first use, empties one part of it per input, and compares what is on
 * disk with fixed sets of names. The constructor runs inside `shared()` and repoints HOME and
 * TMPDIR, so a target calls `shared()` before the code it tests looks either up. Per input the
 * order is `area()`, the code under test, then `check()`. Failures of these steps go through
 * `require`, which ends the process.
 */
#include "fuzz_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/environment.h"

namespace tavrin::fuzz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSentinel = "left alone";

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  // An error ends the walk without throwing, and the names gathered so far are returned; a folder
  // that cannot be opened gives an empty set.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

}  // namespace

void require(bool holds, std::string_view what) {
  if (holds) return;
  // A string_view need not end in a NUL, so the length is passed as the precision.
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

FuzzRoot& FuzzRoot::shared() {
  static FuzzRoot instance;
  return instance;
}

FuzzRoot::FuzzRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrin-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
  require(::mkdtemp(pattern.data()) != nullptr, "cannot make the temporary root");
  base_ = pattern;
  root_ = base_ / "root";
  area_ = root_ / "area";
  outside_ = base_ / "outside";
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "tmp");
  fs::create_directories(outside_);
  writeFile(outside_ / "sentinel", kSentinel);
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  platform::refreshEnvironment();
  // Kept apart from the instance, which may be gone when exit handlers run.
  static const fs::path* leftover = new fs::path(base_);
  // atexit takes a plain function pointer, so the lambda captures nothing and reaches the path
  // through the static. abort() skips exit handlers, so a failed check leaves the folder on disk.
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(*leftover, ignored);
  });
}

fs::path FuzzRoot::area() {
  std::error_code error;
  // Removing a missing folder is no error, so the first call passes too.
  fs::remove_all(area_, error);
  require(!error, "cannot clear the area");
  fs::create_directories(area_, error);
  require(!error, "cannot make the area");
  return area_;
}

void FuzzRoot::check() const {
  // Equality also fails when an expected entry has vanished.
  require(entries(base_) == std::set<std::string>{"outside", "root"}, "an entry appeared beside the root");
  require(entries(outside_) == std::set<std::string>{"sentinel"}, "an entry appeared outside the root");
  require(readFile(outside_ / "sentinel") == kSentinel, "the sentinel outside the root changed");
  for (const auto& name : entries(root_)) {
    require(name == "area" || name == "home" || name == "tmp", "an unexpected entry appeared in the root");
  }
}

void FuzzRoot::writeFile(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  require(fd >= 0, "cannot create an input file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop resumes at `done`.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    require(n > 0, "cannot write an input file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string FuzzRoot::readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FuzzRoot::keptAside(const fs::path& folder, std::string_view stem, std::string_view bytes) {
  // For the stem "history.json" the prefix is "history.json.unreadable-"; whatever follows it is
  // ignored.
  const std::string prefix = std::string(stem) + ".unreadable-";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix) && readFile(entry.path()) == bytes) return true;
  }
  return false;
}

}  // namespace tavrin::fuzz
