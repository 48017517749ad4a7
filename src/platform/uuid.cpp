/*
 * Makes, parses and prints 128-bit identifiers held as 16 bytes in text order. Text comes in
 * through parse and goes out through format, which both printing methods share with a different
 * digit table. Malformed text gives an empty optional, while a failing random source ends the
 * process.
 */
#include "platform/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace tavrin::platform {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

std::string format(const Uuid::Bytes& bytes, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
  return out;
}

}  // namespace

Uuid Uuid::random() {
  Bytes bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so each pass asks
  // only for the rest.
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no entropy source: identifiers must never repeat
    }
    filled += static_cast<std::size_t>(n);
  }
  // Only the top bits are replaced: 0xFF in byte 6 becomes 0x4F, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // The groups between hyphens have even lengths (8, 4, 4, 4, 12), so i + 1 stays in the same
    // group and inside the text.
    int hi = hexValue(text[i]);
    int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[out++] = static_cast<std::uint8_t>((hi << 4) | lo);
    i += 2;
  }
  return Uuid(bytes);
}

std::string Uuid::string() const { return format(bytes_, "0123456789ABCDEF"); }
std::string Uuid::lowercaseString() const { return format(bytes_, "0123456789abcdef"); }

bool Uuid::isNil() const {
  for (auto b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace tavrin::platform
