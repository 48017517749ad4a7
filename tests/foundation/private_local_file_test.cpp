/*
 * Checks that PrivateLocalFile writes and reads small files that only their owner can open, and
 * that errors carry the right domain and code. A write goes to a temporary file whose name starts
 * with ".private-" and is then renamed onto the target, so the tests look both at the target and
 * for leftovers in its folder. Refusals by the class's own rules arrive as a DomainError with code
 * 1 and a sentence, failures of the system as one in the POSIX domain. The thrown helper catches
 * that error so a test can inspect it.
 */
#include "foundation/private_local_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/errors.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Uses lstat, so a symbolic link would report its own mode and not that of the file it points to.
unsigned permissions(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

bool hasTemporaryFiles(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".private-")) return true;
  }
  return false;
}

// Runs `body` and returns the DomainError it throws.
template <typename Body>
DomainError thrown(Body body) {
  // Only DomainError is caught; an exception of another type passes through and fails the test by
  // itself.
  try {
    body();
  } catch (const DomainError& error) {
    return error;
  }
  // ADD_FAILURE does not stop the test, so a dummy error is returned for the caller's remaining
  // checks to run against.
  ADD_FAILURE() << "no error thrown";
  return DomainError("none", 0, "");
}

TEST(ErrorMaker, CarriesDomainCodeOneAndTheSentence) {
  for (const char* domain : {kTextRulesErrorDomain, kDictationErrorDomain}) {
    DomainError error = makeError(domain, "x");
    EXPECT_EQ(error.domain(), domain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), "x");
  }
  // The Vemo spelling of the domain is a fixed string that callers can compare, so it is pinned
  // literally here.
  EXPECT_EQ(textRulesError("y").domain(), "VemoTextRules");
  DomainError posix = posixError(ENOENT);
  EXPECT_EQ(posix.domain(), kPosixErrorDomain);
  // A POSIX error keeps the errno value as its code, unlike the fixed 1 of the errors above.
  EXPECT_EQ(posix.code(), ENOENT);
}

class PrivateLocalFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(PrivateLocalFileTest, WritesAtTheLimitAndCreatesPrivateFolders) {
  auto target = dir / "a/b/data.json";
  // Exactly sizeLimit bytes must be accepted; the oversized tests use one byte more, so together
  // they pin the boundary.
  std::string bytes(PrivateLocalFile::sizeLimit, 'z');
  PrivateLocalFile::write(bytes, target);
  EXPECT_EQ(readFile(target), bytes);
  EXPECT_EQ(permissions(target), 0600u);
  EXPECT_EQ(permissions(dir / "a"), 0700u);
  // The intermediate folder and the last one both have to be private, not just the one holding the
  // file.
  EXPECT_EQ(permissions(dir / "a/b"), 0700u);
  EXPECT_FALSE(hasTemporaryFiles(dir / "a/b"));
  EXPECT_EQ(PrivateLocalFile::read(target), bytes);
}

TEST_F(PrivateLocalFileTest, ExistingFolderIsMadePrivate) {
  std::filesystem::create_directories(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  PrivateLocalFile::write("x", dir / "open/f");
  // Writing tightens a folder that already exists, here from 0755 to 0700, so a caller should not
  // aim it at a folder meant to be shared.
  EXPECT_EQ(permissions(dir / "open"), 0700u);
}

TEST_F(PrivateLocalFileTest, OversizedWriteLeavesTargetUntouched) {
  writeFile(dir / "keep", "old");
  DomainError error = thrown([&] { PrivateLocalFile::write(std::string(PrivateLocalFile::sizeLimit + 1, 'z'), dir / "keep"); });
  EXPECT_EQ(error.localizedDescription(), "Local file exceeds the 1 MiB limit");
  EXPECT_EQ(error.domain(), "VemoTextRules");
  EXPECT_EQ(error.code(), 1);
  // The size is refused before the target is replaced, so the old content survives.
  EXPECT_EQ(readFile(dir / "keep"), "old");
}

TEST_F(PrivateLocalFileTest, LinkAtTargetIsReplacedNotFollowed) {
  writeFile(dir / "victim", "victim");
  std::filesystem::create_symlink(dir / "victim", dir / "target");
  PrivateLocalFile::write("new", dir / "target");
  EXPECT_EQ(readFile(dir / "victim"), "victim");
  // The rename replaces the link itself. Writing through the link would have changed the victim
  // and left the link in place.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "target"));
  EXPECT_EQ(readFile(dir / "target"), "new");
}

TEST_F(PrivateLocalFileTest, FailedRenameLeavesNoTemporaryFile) {
  // A file cannot be renamed onto a folder, so the failure comes after the temporary file has been
  // written, which makes the cleanup observable.
  std::filesystem::create_directories(dir / "target-is-folder/inner");
  DomainError error = thrown([&] { PrivateLocalFile::write("x", dir / "target-is-folder"); });
  EXPECT_EQ(error.domain(), kPosixErrorDomain);
  EXPECT_FALSE(hasTemporaryFiles(dir.path()));
}

// The temporary file cannot be created. Folder permissions do not stop root
// (CI runs as root), so no descriptor is left to open instead.
TEST_F(PrivateLocalFileTest, UnwritableFolderGivesTheWriteSentence) {
  std::filesystem::create_directories(dir / "locked");
  // open returns the lowest unused descriptor number. If that is 5, then 0 to 4 are taken, and a
  // limit of 5 leaves no number to hand out.
  const int lowestFree = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit exhausted = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can be
  // restored without privileges.
  exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
  DomainError error = thrown([&] { PrivateLocalFile::write("x", dir / "locked/f"); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // The limit is already restored here, so a failing check can still open files to report itself.
  EXPECT_EQ(error.localizedDescription(), "Could not write private local data");
  EXPECT_FALSE(std::filesystem::exists(dir / "locked/f"));
}

TEST_F(PrivateLocalFileTest, FolderThatIsAFileIsThePlatformError) {
  writeFile(dir / "file", "x");
  DomainError error = thrown([&] { PrivateLocalFile::write("x", dir / "file/f"); });
  EXPECT_EQ(error.domain(), kPosixErrorDomain);
}

struct RefusedRead {
  const char* name;
  std::function<void(const std::filesystem::path& folder, const std::filesystem::path& path)> make;
  const char* description;  // nullptr: the platform's error
};

TEST_F(PrivateLocalFileTest, ReadRefusals) {
  // The link points to a small readable file, so only its being a link can refuse it. The pipe has
  // no writer, and a plain blocking open for reading would hang the test.
  const std::vector<RefusedRead> cases = {
      {"symbolic link to a small file",
       [](auto& folder, auto& path) {
         writeFile(folder / "small", "s");
         std::filesystem::create_symlink(folder / "small", path);
       },
       PrivateLocalFile::refusedReadMessage},
      {"one byte over the limit",
       [](auto&, auto& path) { writeFile(path, std::string(PrivateLocalFile::sizeLimit + 1, 'z')); },
       PrivateLocalFile::refusedReadMessage},
      {"a folder", [](auto&, auto& path) { std::filesystem::create_directories(path); },
       PrivateLocalFile::refusedReadMessage},
      {"a pipe (must not block)", [](auto&, auto& path) { ::mkfifo(path.c_str(), 0600); },
       PrivateLocalFile::refusedReadMessage},
      {"missing", [](auto&, auto&) {}, nullptr},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so "subject" does not exist until make plants it.
    TempDir folder;
    auto path = folder / "subject";
    c.make(folder.path(), path);
    DomainError error = thrown([&] { PrivateLocalFile::read(path); });
    if (c.description) {
      EXPECT_EQ(error.localizedDescription(), c.description) << c.name;
      EXPECT_EQ(error.code(), 1) << c.name;
    } else {
      EXPECT_EQ(error.domain(), kPosixErrorDomain) << c.name;
    }
  }
}

TEST_F(PrivateLocalFileTest, EmptyFileReadsEmpty) {
  writeFile(dir / "empty", "");
  EXPECT_EQ(PrivateLocalFile::read(dir / "empty"), "");
}

}  // namespace
}  // namespace tavrin
