/*
 * Moves an item into the trash by first reserving a free name with an exclusively created info
 * file, then renaming the item under that same name. If the rename fails, the info file is
 * removed, so no entry describes something that never moved. The asynchronous form runs the same
 * move on a detached thread and hands its result to the main run loop. Successful moves add the
 * original path to a process-wide list behind one mutex.
 */
#include "platform/desktop/trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/run_loop.h"

namespace tavrin::platform {

namespace fs = std::filesystem;

namespace {

// Hold this for as long as the reference from `record()` is in use, since moves may run on several
// threads.
std::mutex recordMutex;
std::vector<fs::path>& record() {
  static std::vector<fs::path> items;
  return items;
}

// The path as a trash info file writes it: bytes outside the unreserved set percent-encoded.
std::string encodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so bytes above 127 give valid indexes into `hex`: a space becomes "%20", and a UTF-8
  // é becomes "%C3%A9".
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string deletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

// Claims "<name>.trashinfo" exclusively, so two moves never take one name.
int claimInfo(const fs::path& info, const std::string& text) {
  const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const ssize_t written = ::write(fd, text.data(), text.size());
  // A short write counts as EIO. `errno` is read before `close` can change it.
  const int error = written == static_cast<ssize_t>(text.size()) ? 0 : (written < 0 ? errno : EIO);
  ::close(fd);
  if (error) ::unlink(info.c_str());
  return error;
}

}  // namespace

fs::path Trash::defaultRoot(const std::string& home, const std::string& xdgDataHome) {
  if (!xdgDataHome.empty() && xdgDataHome.front() == '/') return fs::path(xdgDataHome) / "Trash";
  return fs::path(home) / ".local/share/Trash";
}

Result<fs::path> Trash::move(const fs::path& item) const {
  if (!item.is_absolute()) return Error{"Trash", 1, "Only an absolute path can be moved to the Trash"};
  std::error_code error;
  // Looks at the link itself, not its target, so a dangling symbolic link can be trashed too.
  if (!fs::exists(fs::symlink_status(item, error))) return Error::posix(ENOENT);
  fs::create_directories(root_ / "files", error);
  fs::create_directories(root_ / "info", error);
  if (error) return Error::posix(error.value());
  const std::string text = "[Trash Info]\nPath=" + encodePath(item.lexically_normal().string()) +
                           "\nDeletionDate=" + deletionDate() + "\n";
  // A trailing slash leaves the filename empty: "/a/dir/" takes "dir" from its parent path.
  const std::string base = item.filename().empty() ? item.parent_path().filename().string() : item.filename().string();
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? base : base + " " + std::to_string(n);
    const fs::path info = root_ / "info" / (name + ".trashinfo");
    const int claimed = claimInfo(info, text);
    if (claimed == EEXIST) continue;
    if (claimed != 0) return Error::posix(claimed);
    const fs::path target = root_ / "files" / name;
    // An item without an info file may hold the name. The rename could replace it, so the claim is
    // dropped and the next number tried.
    if (fs::exists(fs::symlink_status(target, error))) {
      ::unlink(info.c_str());
      continue;
    }
    fs::rename(item, target, error);
    if (error) {
      ::unlink(info.c_str());
      return Error::posix(error.value());
    }
    std::lock_guard lock(recordMutex);
    record().push_back(item);
    return target;
  }
  return Error{"Trash", 2, "The Trash has no free name for this item"};
}

void Trash::moveAsync(const fs::path& item, Completion completion) const {
  // Copied so the detached thread doesn't depend on this object's lifetime. The main loop is
  // looked up on the calling thread.
  Trash copy(root_);
  RunLoop& main = RunLoop::main();
  std::thread([copy, item, completion = std::move(completion), &main] {
    auto result = copy.move(item);
    main.async([result = std::move(result), completion] { completion(result); });
  }).detach();
}

std::vector<fs::path> Trash::trashedItems() {
  std::lock_guard lock(recordMutex);
  return record();
}

void Trash::clearRecord() {
  std::lock_guard lock(recordMutex);
  record().clear();
}

}  // namespace tavrin::platform
