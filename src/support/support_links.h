// SupportLinks: the outward addresses of the About page and the support prompt
// (feedback e-mail, website, social profile, donation page; build settings)
// and the feedback mail link. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class SupportLinks {
 public:
  SupportLinks() = delete;

  static const std::string feedbackAddress;
  static const std::string shareLink;
  static const std::string xProfile;
  static const std::string donationPage;

  // "mailto:<address>?subject=Tavrin%20feedback&body=App%20version%3A..." with
  // "dev" for a missing version or build; none when the address is empty.
  static std::optional<std::string> feedbackURL(std::string_view version, std::string_view build,
                                                std::string_view osVersion,
                                                std::string_view address = feedbackAddress);
  // Query-safe characters stay, "&=+?#" and everything else become %XX (UTF-8 bytes).
  static std::string percentEncode(std::string_view text);
  // An absolute http(s) or mailto address without spaces or control characters.
  static bool isOpenableAddress(std::string_view address);
};

}  // namespace tavrin
