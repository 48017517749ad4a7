/*
 * Limits bytes and inodes through tmpfs mount options, and checks space through statvfs on the
 * mounted folder. mount() moves the calling thread into a new mount namespace before it mounts,
 * and the destructor undoes both in reverse, so the disk must be destroyed on the thread that made
 * it. An unprivileged fixture goes through rerunForSmallDisk first, which starts this same
 * executable under unshare, filtered to the current test, and turns the child's output and exit
 * status into a failure, a skip or a flag.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace tavrin::testing {

namespace {

// Set in the rerun's environment, so it does not run itself again.
constexpr const char* kRerunMark = "TAVRIN_TEST_NAMESPACE_ROOT";
constexpr const char* kRerunMarkSet = "TAVRIN_TEST_NAMESPACE_ROOT=1";

std::string failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::filesystem::path& folder, std::size_t bytes,
                                            std::string& problem, std::size_t inodes) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // Mount namespaces belong to threads, hence thread-self. This descriptor is the way back for
  // setns, so it has to be opened before unshare.
  const int original = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (original < 0) {
    problem = failure("open the mount namespace");
    return nullptr;
  }
  if (::unshare(CLONE_NEWNS) != 0) {
    problem = failure("unshare a mount namespace");
    ::close(original);
    return nullptr;
  }
  // Owning the descriptor from here on lets the early returns below restore the namespace through
  // the destructor.
  std::unique_ptr<SmallDisk> disk(new SmallDisk(folder, original));
  // A new namespace copies the propagation type of its mounts, so under a shared root the tmpfs
  // would still spread to the host without this step.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    problem = failure("make the mounts private");
    return nullptr;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    problem = failure("mount a tmpfs");
    return nullptr;
  }
  return disk;
}

// The unmount comes first, while the thread is still in the namespace that holds the tmpfs.
// MNT_DETACH lets it succeed even with files open on the disk.
SmallDisk::~SmallDisk() {
  ::umount2(folder_.c_str(), MNT_DETACH);
  if (originalNamespace_ >= 0) {
    ::setns(originalNamespace_, CLONE_NEWNS);
    ::close(originalNamespace_);
  }
}

std::size_t SmallDisk::freeBytes() const {
  struct statvfs info {};
  // Reporting 0 on failure also ends the loop in fill.
  if (::statvfs(folder_.c_str(), &info) != 0) return 0;
  return std::size_t(info.f_bavail) * std::size_t(info.f_frsize);
}

void SmallDisk::fill(std::size_t leaveFree) {
  const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::vector<char> page(4096, 'x');
  // tmpfs hands out whole pages, so free space is measured anew after each write. With 4096-byte
  // pages, 12288 free and leaveFree 6000, it writes 4096, then 2192, which takes a full page and
  // leaves 4096.
  while (freeBytes() > leaveFree) {
    const std::size_t want = std::min(page.size(), freeBytes() - leaveFree);
    if (::write(fd, page.data(), want) <= 0) break;
  }
  ::close(fd);
}

void SmallDisk::unfill() { ::unlink((folder_ / "filler").c_str()); }

void SmallDisk::useUpInodes() {
  for (int n = 0; n < 100000; ++n) {
    const int fd = ::open((folder_ / ("inode-" + std::to_string(n))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          0600);
    if (fd < 0) return;
    ::close(fd);
  }
}

NamespaceRerun rerunAsNamespaceRoot() {
  NamespaceRerun rerun;
  if (::geteuid() == 0 || std::getenv(kRerunMark) != nullptr) return rerun;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char self[4096] = {};
  // readlink adds no terminator; the zeroed array and the byte held back supply it.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  int output[2];
  if (length <= 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    rerun.outcome = NamespaceRerun::Outcome::unavailable;
    return rerun;
  }
  std::vector<std::string> arguments = {"unshare", "-Urm", "--", self, filter};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  variables.emplace_back(kRerunMarkSet);
  // Pointers are taken only once the vector is complete, since growing it could move the strings.
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends are close-on-exec, but the dup2 copies are not, so the child keeps just stdout
  // and stderr.
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    rerun.outcome = NamespaceRerun::Outcome::unavailable;
    return rerun;
  }
  char buffer[4096];
  // Reads to end of file before waitpid, as a child blocked on a full pipe would never exit. End
  // of file needs the parent's write end closed first.
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) rerun.output.append(buffer, std::size_t(n));
  ::close(output[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                      rerun.output.find("[       OK ]") != std::string::npos;
  // unshare itself refusing (no user namespaces here) runs no test at all.
  const bool ran = rerun.output.find("[ RUN      ]") != std::string::npos;
  rerun.outcome = passed ? NamespaceRerun::Outcome::passed
                         : (ran ? NamespaceRerun::Outcome::failed : NamespaceRerun::Outcome::unavailable);
  return rerun;
}

void rerunForSmallDisk(bool& ranElsewhere) {
  const NamespaceRerun rerun = rerunAsNamespaceRoot();
  // FAIL and GTEST_SKIP return from this function only, leaving ranElsewhere untouched.
  if (rerun.outcome == NamespaceRerun::Outcome::failed) FAIL() << rerun.output;
  if (rerun.outcome == NamespaceRerun::Outcome::unavailable) {
    GTEST_SKIP() << "mounting a small disk needs root or a user namespace:\n" << rerun.output;
  }
  ranElsewhere = rerun.outcome == NamespaceRerun::Outcome::passed;
}

}  // namespace tavrin::testing
