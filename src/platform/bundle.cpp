/*
 * Locates the bundle folder, loads its information object and resolves resource names to paths on
 * disk. The information is read once, in the constructor, while resource paths are checked at each
 * request. `main` builds a new bundle on every call, so it reads the information again and picks
 * up a changed override. The override is the only shared state and has its own mutex.
 */
#include "platform/bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace tavrin::platform {
namespace {

// 1048576 bytes; a file of exactly this size is still read.
constexpr off_t kMaxInfoBytes = 1 << 20;

// Reads a small regular file without following a link at its own name.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the file read even if the name
  // is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxInfoBytes) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // One `read` may return fewer bytes than asked for, so it continues until the expected size,
    // the end of the file or an error.
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // After an early end, cuts the unused zero bytes so the parser does not see them.
    data.resize(got);
    result = std::move(data);
  }
  ::close(fd);
  return result;
}

// Compares whole path parts: "a/../b" is refused, but "a..b" is an ordinary name. It looks at the
// text only and does not resolve links.
bool leavesFolder(const std::filesystem::path& relative) {
  if (relative.is_absolute()) return true;
  for (const auto& part : relative) {
    if (part == "..") return true;
  }
  return false;
}

std::mutex& mainMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::filesystem::path>& mainOverride() {
  static std::optional<std::filesystem::path> root;
  return root;
}

}  // namespace

Bundle::Bundle(std::filesystem::path root) : root_(std::move(root)) {
  auto text = readSmallFile(root_ / kResourcesFolderName / kInfoFileName);
  if (!text) return;
  // On a parse failure `info_` keeps its initial empty object.
  if (auto object = parseJsonObject(*text)) info_ = std::move(*object);
}

std::optional<std::filesystem::path> Bundle::executablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<std::filesystem::path> Bundle::besideExecutable(std::string_view name) {
  auto exe = executablePath();
  if (!exe) return std::nullopt;
  return exe->parent_path() / name;
}

Bundle Bundle::main() {
  std::optional<std::filesystem::path> root;
  {
    // The lock covers only the copy; the file work below runs without it.
    std::lock_guard lock(mainMutex());
    root = mainOverride();
  }
  if (!root) {
    auto exe = executablePath();
    // An empty root would make "Resources" relative to the current folder, so an unknown
    // executable gets a root not expected to exist.
    root = exe ? exe->parent_path() : std::filesystem::path("/nonexistent-bundle");
  }
  return Bundle(*root);
}

void Bundle::overrideMainRoot(std::optional<std::filesystem::path> root) {
  std::lock_guard lock(mainMutex());
  // Bundles already built keep their root. An empty value makes `main` use the executable's folder
  // again.
  mainOverride() = std::move(root);
}

std::optional<std::filesystem::path> Bundle::resourcePath() const {
  auto path = root_ / kResourcesFolderName;
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view extension,
                                                             std::string_view subdirectory) const {
  auto resources = resourcePath();
  if (!resources || name.empty()) return std::nullopt;
  std::string file(name);
  // Appended in place: a temporary "." + extension trips GCC 12's -Wrestrict at -O3.
  if (!extension.empty()) file.append(1, '.').append(extension);
  // "Start", "wav" and "Sounds" give "Sounds/Start.wav".
  std::filesystem::path relative = subdirectory.empty() ? std::filesystem::path(file)
                                                        : std::filesystem::path(subdirectory) / file;
  // Must precede the join below, where an absolute right-hand path would replace the resource
  // folder. A name such as "/x" also replaces the subfolder above, and is caught here as absolute.
  if (leavesFolder(relative)) return std::nullopt;
  auto path = *resources / relative;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return path;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const { return jsonString(info_, key); }

}  // namespace tavrin::platform
