// FuzzRoot: the private temporary folder a fuzz target owns, and the checks
// that nothing was written outside it. On first use it makes
// "$TMPDIR/tavrin-fuzz-XXXXXX" holding "root" (with "home" and "tmp", which
// become HOME and TMPDIR, so home-relative writes stay inside) and a sibling
// "outside" with one sentinel file. Each input gets a fresh, empty `area()`;
// `check()` aborts when the base, the root or "outside" holds anything
// unexpected, so a path that climbs out of the area is caught one or two
// levels up. One per process; fuzz targets are single-threaded.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin::fuzz {

class FuzzRoot {
 public:
  static FuzzRoot& shared();

  const std::filesystem::path& root() const { return root_; }
  // A fresh, empty folder for this input.
  std::filesystem::path area();
  // Aborts when anything lies outside the root or the root holds an unexpected entry.
  void check() const;

  // Writes `bytes` to a new file (0600).
  static void writeFile(const std::filesystem::path& path, std::string_view bytes);
  static std::string readFile(const std::filesystem::path& path);
  // A file of `folder` named "<stem>.unreadable-…" holds exactly `bytes`:
  // an unreadable document was moved aside, not lost.
  static bool keptAside(const std::filesystem::path& folder, std::string_view stem, std::string_view bytes);

 private:
  FuzzRoot();
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::filesystem::path area_;
  std::filesystem::path outside_;
};

// Aborts with the message when `holds` is false: libFuzzer keeps the input.
void require(bool holds, std::string_view what);

}  // namespace tavrin::fuzz
