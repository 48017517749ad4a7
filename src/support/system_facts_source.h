// SystemFactsSource: where the diagnostics read this machine's facts from. The
// live source reads the kernel's files under "/" and uname(2); tests give a
// folder laid out like "/" (etc/os-release, proc/meminfo, ...) and fixed uname
// answers. Reads are bounded; nothing is cached. Safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

class SystemFactsSource {
 public:
  struct Uname {
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64", "aarch64"
  };

  // Files under `root`; uname answers from the kernel unless `uname` is given.
  explicit SystemFactsSource(std::filesystem::path root = "/", std::optional<Uname> uname = std::nullopt);

  // The process-wide source of the running machine.
  static const SystemFactsSource& live();

  Uname uname() const;
  // The text of a file named by its absolute path (read below the root), at most
  // `maxBytes`; none when it cannot be read or is not a regular file.
  std::optional<std::string> readFile(const std::string& absolutePath, std::size_t maxBytes = 65'536) const;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<Uname> uname_;
};

}  // namespace tavrin
