/*
 * Supplies the build-time addresses and turns version facts into a ready-to-send feedback mail
 * link. feedbackURL writes the mail text, encodes subject and body with percentEncode, then
 * submits the finished link to isOpenableAddress. A caller therefore gets a link that passed the
 * same check as a web address, or none.
 */
#include "support/support_links.h"

#include "platform/system_words.h"

#include <cctype>
#include <cstdio>

namespace tavrin {

const std::string SupportLinks::feedbackAddress = TAVRIN_FEEDBACK_ADDRESS;
const std::string SupportLinks::shareLink = TAVRIN_WEBSITE;
const std::string SupportLinks::xProfile = TAVRIN_SOCIAL_PROFILE;
const std::string SupportLinks::donationPage = TAVRIN_DONATION_PAGE;

std::string SupportLinks::percentEncode(std::string_view text) {
  static constexpr std::string_view kept = "-._~!$'()*,;:@/";
  std::string out;
  for (unsigned char c : text) {
    // In some locales isalnum accepts bytes above 0x7F, so the range test keeps UTF-8 bytes
    // encoded: "é" becomes "%C3%A9".
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

std::optional<std::string> SupportLinks::feedbackURL(std::string_view version, std::string_view build,
                                                     std::string_view osVersion, std::string_view address) {
  if (address.empty()) return std::nullopt;
  std::string body = "App version: " + std::string(version.empty() ? "dev" : version) +
                     ", build: " + std::string(build.empty() ? "dev" : build) + platform::SystemWords::say(", macOS: ") + std::string(osVersion);
  std::string link = "mailto:" + std::string(address) + "?subject=" + percentEncode("Tavrin feedback") +
                     "&body=" + percentEncode(body);
  // The address goes in unencoded, so a space or control character in it is caught only here.
  if (!isOpenableAddress(link)) return std::nullopt;
  return link;
}

bool SupportLinks::isOpenableAddress(std::string_view address) {
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  // Seven is the length of "mailto:"; "mailto:?subject=x" names no recipient and is refused.
  if (address.starts_with("mailto:")) return address.size() > 7 && address[7] != '?';
  for (std::string_view scheme : {"https://", "http://"}) {
    if (address.starts_with(scheme)) return address.size() > scheme.size() && address[scheme.size()] != '/';
  }
  return false;
}

}  // namespace tavrin
