/*
 * Answers file reads and uname from fixed values when they were given, and from the system
 * otherwise. A text map, once set, replaces the disk entirely: a path it lacks is absent, with no
 * fallback to root_.
 */
#include "platform/system_facts_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrin::platform {

SystemFactsSource::SystemFactsSource(std::filesystem::path root, std::optional<Uname> uname)
    : root_(std::move(root)), uname_(std::move(uname)) {}

SystemFactsSource::SystemFactsSource(std::map<std::string, std::string> files, Uname uname)
    : uname_(std::move(uname)), files_(std::move(files)) {}

std::shared_ptr<const SystemFactsSource> SystemFactsSource::host() {
  // Built on the first call and shared by later ones; the language makes this initialisation safe
  // across threads.
  static const auto source = std::make_shared<const SystemFactsSource>();
  return source;
}

SystemFactsSource::Uname SystemFactsSource::uname() const {
  if (uname_) return *uname_;
  struct utsname names {};
  // A failed call gives two empty strings, not an error.
  if (::uname(&names) != 0) return {};
  return {names.release, names.machine};
}

std::optional<std::string> SystemFactsSource::readFile(const std::string& absolutePath, std::size_t maxBytes) const {
  if (files_) {
    const auto found = files_->find(absolutePath);
    if (found == files_->end()) return std::nullopt;
    return found->second.substr(0, maxBytes);
  }
  // The leading slash has to go, because joining an absolute path would discard root_.
  std::filesystem::path path = root_ / std::filesystem::path(absolutePath).relative_path();
  // /proc and /sys files report size 0, so read until the end or the bound.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The non-blocking open keeps a FIFO without a writer from hanging before this check turns it
  // away.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  while (text.size() < maxBytes) {
    // The last read is cut to the room left, so the text never exceeds maxBytes.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace tavrin::platform
