/*
 * Computes the words and numbers the setup window shows from the arguments it is given. A failure
 * text is lowered and searched for keywords, group by group, in a table built on first use; that
 * constant table is the only thing kept between calls. The two punctuation lines share one memory
 * rule, so they do not warn twice. A licence address is returned only if it passes a chain of
 * checks, each of which relies on what the one before has ruled out.
 */
#include "setup_window/setup_window_texts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/size_text.h"
#include "platform/system_words.h"
#include "setup/setup_license.h"
#include "setup_window/setup_text_helpers.h"

namespace tavrin {

namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which bytes of UTF-8 text can be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct ProblemGroup {
  std::vector<const char*> keywords;
  SetupInstallProblem problem;
};

// Order matters: installProblem returns the first group with a hit, so "HTTP 403 after timeout"
// reads as "Download not allowed", not "Connection lost". Keywords must be lower case, because
// they are searched for in lowered text, and they match inside longer words too.
const std::array<ProblemGroup, 3>& problemGroups() {
  static const std::array<ProblemGroup, 3> groups{{
      {{"no space", "disk space", "free disk", "not enough space"},
       {platform::SystemWords::say("Your Mac is out of space"), "Free up a few GB, then press Retry. Your progress is saved.", false}},
      {{"401", "403", "refused", "accept the model terms", "restricted", "gated"},
       {"Download not allowed", "Check your token and the model terms, then press Retry.", false}},
      {{"unreachable", "timed out", "timeout", "connection", "network", "could not reach", "resolve", "offline",
        "urlopen", "temporary failure", "ssl", "reset by peer"},
       {"Connection lost", "Your progress is saved. Check your Wi-Fi, then press Retry.", true}},
  }};
  return groups;
}

// Stands in when the licence terms give no size.
constexpr std::int64_t proDefaultBytes = 2446222822;
constexpr std::int64_t directExtraBytes = 2445108008;

}  // namespace

SetupInstallProblem SetupWindowTexts::installProblem(const std::string& failure) {
  const std::string text = lower(failure);
  for (const ProblemGroup& group : problemGroups()) {
    for (const char* keyword : group.keywords) {
      if (text.find(keyword) != std::string::npos) return group.problem;
    }
  }
  return {"Install stopped",
          "Something went wrong. Press Retry. If it happens again, open Show details and export diagnostics.", false};
}

// Below 1 one decimal is kept, so 0.62 gives "0.6"; from 1 up the value is whole, so 2.4 gives
// "2". std::round comes first because it takes halves away from zero: 2.5 gives "3", where printf
// alone would usually give "2".
std::string SetupWindowTexts::gb(double value) {
  if (value < 1) return format("%.1f", value);
  return format("%.0f", std::round(value));
}

std::string SetupWindowTexts::chipName(std::string brand) {
  if (brand.empty()) brand = "unknown";
  const std::string prefix = "Apple ";
  // Searching backwards from position 0 can match only at the very start, so "Apple M2" becomes
  // "M2" and an "Apple " further in stays.
  if (brand.rfind(prefix, 0) == 0) brand.erase(0, prefix.size());
  return brand;
}

std::optional<std::string> SetupWindowTexts::punctuationCaution(double memoryGB) {
  // Zero, negative and NaN sizes fail this test and give no caution. The limit is exclusive: 7.4
  // warns and names 7 GB, 7.5 does not warn.
  if (!(memoryGB > 0 && memoryGB < 7.5)) return std::nullopt;
  return "Punctuation needs about 1 GB of extra memory while it runs. Not recommended with " +
         format("%.0f", std::round(memoryGB)) + " GB of memory.";
}

std::string SetupWindowTexts::punctuationLiteLine(double downloadGB, double memoryGB) {
  std::string line = "Adds about " + SizeText::gigabytes(downloadGB) +
                     " to download and about 1 GB of memory while it runs.";
  // Added only when there is no caution for this machine. With 4 GB the caution already names the
  // size; with 16 GB, or an unknown size of 0, this general sentence is used.
  if (!punctuationCaution(memoryGB)) line += " Not recommended on 4 GB machines.";
  return line;
}

std::string SetupWindowTexts::explanation(SetupWindowPage page, bool connectionLost) {
  switch (page) {
    case SetupWindowPage::check:
      return platform::SystemWords::say("Making sure your Mac can run Tavrin. This takes a few seconds.");
    case SetupWindowPage::agree:
      return "Tavrin uses a free speech model. Please agree to its licence.";
    case SetupWindowPage::install: {
      std::string text = "Tavrin downloads its speech model once. After that it works fully offline.";
      if (!connectionLost) text += " You can pause and continue later.";
      return text;
    }
    case SetupWindowPage::permissions:
      return "Two quick switches, so Tavrin can hear you and type the words for you.";
    case SetupWindowPage::ready:
      return platform::SystemWords::say("Dictate into any app, anywhere on your Mac.");
  }
  // Reached only by a page value that has no case above.
  return {};
}

// A model already present costs nothing unless the direct option is open, which counts the full
// size plus the extra again. Sizes are decimal gigabytes: with no licence size, direct on and
// punctuation at 1.3, 4891330830 bytes give about 4.89, so 6.19 in total.
double SetupWindowTexts::downloadGB(const DownloadInputs& in) {
  double bytes = 0;
  if (!(in.modelPresent && !in.direct)) {
    bytes = static_cast<double>(in.licenseBytes.value_or(proDefaultBytes));
    if (in.direct) bytes += static_cast<double>(directExtraBytes);
  }
  double total = bytes / 1e9;
  if (in.punctuationOn) total += in.punctuationGB;
  return total;
}

std::string SetupWindowTexts::licenseText(const SetupLicense& terms, bool lite) {
  const std::string credit = lite ? std::string(SetupLicense::liteAttribution)
                                  : std::string(SetupLicense::attribution) + "\n" + SetupLicense::upstreamCredit();
  return terms.summaryText() + "\n\n" + credit + "\n\nAdd punctuation (optional): " + platform::SystemWords::say(gemmaNote) +
         "\n\nFull licence: " + terms.url;
}

std::optional<std::string> SetupWindowTexts::openableLicenseAddress(const std::string& url) {
  const std::string scheme = "https://";
  // The scheme may be in any case, but something must follow it. Only the comparison is lowered;
  // the address is returned as it was written.
  if (url.size() <= scheme.size() || lower(url.substr(0, scheme.size())) != scheme) return std::nullopt;
  for (unsigned char c : url) {
    // Some URL parsers read a backslash as a slash, so the host checked below could differ from
    // the one opened.
    if (c <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  }
  const std::size_t start = scheme.size();
  const std::size_t end = url.find_first_of("/?#", start);
  // The authority ends at the first slash, question mark or hash, so "host:443/a?b" leaves
  // "host:443". An @ later in the path is therefore allowed.
  const std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  std::string host = authority;
  // Splitting at the last colon leaves any earlier one in the host, where the character check
  // refuses it. Bracketed IPv6 addresses are refused as well.
  if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    host = authority.substr(0, colon);
  }
  if (host.empty() || host.front() == '.' || host.front() == '-') return std::nullopt;
  // Bytes from 0x80 up pass, so a host written in UTF-8 is accepted.
  const bool hostOK = std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c >= 0x80;
  });
  if (!hostOK) return std::nullopt;
  return url;
}

}  // namespace tavrin
