/*
 * Formats byte counts as short text in decimal units, 1 KB being 1000 bytes. unitFor picks the
 * unit and written prints the scaled number; gigabytes converts its input to a byte count and
 * hands it to bytes.
 */
#include "foundation/size_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrin {
namespace {

constexpr double kKB = 1e3;
constexpr double kMB = 1e6;
constexpr double kGB = 1e9;

std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

struct Unit {
  double scale;
  const char* name;
  int decimals;
};

// The unit a size is written in; at least 1 KB so a tiny file is not "0 KB".
Unit unitFor(double bytes) {
  // Tested from the largest down, so 25,000,000 gives "25 MB" and 2,500,000 gives "2.5 MB".
  if (bytes >= kGB) return {kGB, "GB", 1};
  if (bytes >= 10 * kMB) return {kMB, "MB", 0};
  if (bytes >= kMB) return {kMB, "MB", 1};
  return {kKB, "KB", 0};
}

std::string written(double bytes, const Unit& unit) {
  const double value = bytes / unit.scale;
  return printed(unit.decimals == 0 ? "%.0f" : "%.1f", value);
}

}  // namespace

std::string SizeText::bytes(std::int64_t count) {
  if (count <= 0) return "0 KB";
  const double value = std::max(double(count), kKB);
  const Unit unit = unitFor(value);
  return written(value, unit) + " " + unit.name;
}

std::string SizeText::gigabytes(std::optional<double> gb) {
  if (!gb || !std::isfinite(*gb) || *gb < 0) return "";
  // The cap lies below the int64 maximum of about 9.22e18, which keeps the cast in range.
  const double count = std::min(std::round(*gb * kGB), 9.0e18);
  return bytes(static_cast<std::int64_t>(count));
}

std::string SizeText::progress(std::int64_t done, std::int64_t total) {
  const double whole = double(std::max<std::int64_t>(total, 0));
  // The total alone picks the unit, so both numbers share it: 500,000 of 2,500,000 gives "0.5 of
  // 2.5 MB".
  const Unit unit = unitFor(std::max(whole, kKB));
  return written(double(std::max<std::int64_t>(done, 0)), unit) + " of " + written(whole, unit) + " " + unit.name;
}

}  // namespace tavrin
