// SizeText: the one way a download or disk size is written for the user.
// Decimal units (1 MB = 1,000,000 bytes, 1 GB = 1,000,000,000 bytes): below
// 1 MB in KB, below 10 MB with one decimal, below 1 GB in whole MB, from 1 GB
// in GB with one decimal. So a small file never reads "0.0 GB" or "0 MB".
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

class SizeText {
 public:
  // "800 KB", "1.5 MB", "53 MB", "1000 MB" (999,999,999 bytes), "2.4 GB";
  // zero or less: "0 KB".
  static std::string bytes(std::int64_t count);
  // The same for a size given in GB (decimal); none, not finite or below zero: empty.
  static std::string gigabytes(std::optional<double> gb);
  // Progress of a download, both in the unit of the total: "1.2 of 3.0 MB", "2.4 of 4.9 GB".
  static std::string progress(std::int64_t done, std::int64_t total);
};

}  // namespace tavrin
