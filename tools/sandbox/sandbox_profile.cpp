/*
 * Parses a profile strictly from front to back: one view of the text shrinks as each fixed piece
 * is matched, so order, spacing and spelling must be exact. The network rule is optional; the file
 * rule is required and nothing may follow it. A mismatch gives an error and no profile, so a
 * caller cannot receive a half-filled one.
 */
#include "sandbox_profile.h"

#include <nlohmann/json.hpp>

namespace tavrin::sandbox {
namespace {

constexpr std::string_view kHead = "(version 1)(allow default)(deny network*)";
constexpr std::string_view kNetOpen = "(allow network-outbound (remote tcp \"localhost:";
constexpr std::string_view kNetClose = "\"))";
constexpr std::string_view kFileOpen = "(deny file-write*)(allow file-write* (subpath ";
constexpr std::string_view kFileClose = ") (literal \"/dev/null\"))";

ProfileParse refuse(std::string why) { return ProfileParse{std::nullopt, std::move(why)}; }

// On a mismatch rest stays as it was, so the optional network rule can be tried and passed over.
bool consume(std::string_view& rest, std::string_view prefix) {
  if (rest.substr(0, prefix.size()) != prefix) return false;
  rest.remove_prefix(prefix.size());
  return true;
}

// Reads a decimal port 1..65535 up to the next non-digit.
std::optional<int> consumePort(std::string_view& rest) {
  size_t n = 0;
  long value = 0;
  // A sixth digit is read only so that it can be refused: 655350 stops with n = 6, long before
  // value could overflow.
  while (n < rest.size() && n < 6 && rest[n] >= '0' && rest[n] <= '9') {
    value = value * 10 + (rest[n] - '0');
    ++n;
  }
  // n == 0 is tested first because rest may be empty. A leading zero is refused, so 080 is no
  // port.
  if (n == 0 || n > 5 || rest[0] == '0' || value < 1 || value > 65535) return std::nullopt;
  rest.remove_prefix(n);
  return static_cast<int>(value);
}

// Reads one JSON string literal (with its escapes) from the front of rest.
std::optional<std::string> consumeJsonString(std::string_view& rest) {
  if (rest.empty() || rest[0] != '"') return std::nullopt;
  // A backslash takes the next character with it, so an escaped quote does not end the literal. A
  // trailing backslash can carry i past the end, hence >= below.
  size_t i = 1;
  while (i < rest.size() && rest[i] != '"') i += (rest[i] == '\\') ? 2 : 1;
  if (i >= rest.size()) return std::nullopt;
  auto literal = std::string(rest.substr(0, i + 1));
  auto parsed = nlohmann::json::parse(literal, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_string()) return std::nullopt;
  rest.remove_prefix(i + 1);
  return parsed.get<std::string>();
}

}  // namespace

ProfileParse parseSandboxProfile(const std::string& text) {
  std::string_view rest = text;
  if (!consume(rest, kHead)) return refuse("profile must begin with the network denial");
  SandboxProfile profile;
  if (consume(rest, kNetOpen)) {
    auto port = consumePort(rest);
    if (!port) return refuse("invalid loopback port in the network rule");
    if (!consume(rest, kNetClose)) return refuse("malformed network rule");
    profile.allowedTcpPort = port;
  }
  if (!consume(rest, kFileOpen)) return refuse("profile must deny file writes");
  auto folder = consumeJsonString(rest);
  if (!folder) return refuse("malformed writable folder");
  if (folder->empty() || folder->front() != '/') return refuse("writable folder must be an absolute path");
  if (folder->find('\0') != std::string::npos) return refuse("writable folder holds a NUL byte");
  if (!consume(rest, kFileClose)) return refuse("malformed file-write rule");
  if (!rest.empty()) return refuse("unexpected text after the file-write rule");
  profile.writableFolder = *folder;
  return ProfileParse{profile, {}};
}

}  // namespace tavrin::sandbox
