// SystemFactsSource: where every fact about the machine is read from (the
// processor, the memory, the kernel release, the system's name, the memory
// pressure). The host's source reads the kernel's files under "/" and
// uname(2); a folder laid out like "/" (etc/os-release, proc/meminfo, ...)
// with fixed uname answers, or the texts of the files themselves, describe
// another machine: the stand-in desktop's, a self-test's or a test's. The
// composition root picks one and hands it down; nothing reads the host behind
// its back. Reads are bounded; nothing is cached. Immutable, safe from any
// thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::platform {

class SystemFactsSource {
 public:
  struct Uname {
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64", "aarch64"
  };

  // Files under `root`; uname answers from the kernel unless `uname` is given.
  explicit SystemFactsSource(std::filesystem::path root = "/", std::optional<Uname> uname = std::nullopt);
  // A machine that has exactly these files (absolute path -> text) and answers uname with `uname`.
  SystemFactsSource(std::map<std::string, std::string> files, Uname uname);

  // The machine this process runs on.
  static std::shared_ptr<const SystemFactsSource> host();

  Uname uname() const;
  // The text of a file named by its absolute path (read below the root), at most
  // `maxBytes`; none when it cannot be read or is not a regular file.
  std::optional<std::string> readFile(const std::string& absolutePath, std::size_t maxBytes = 65'536) const;

 private:
  std::filesystem::path root_;
  std::optional<Uname> uname_;
  std::optional<std::map<std::string, std::string>> files_;
};

}  // namespace tavrin::platform
