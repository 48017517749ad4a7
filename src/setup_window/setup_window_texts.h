// SetupWindowTexts: the setup window's pure text rules, usable without a
// window (the models subsystem's edition switch and add-on and the settings
// window use some): install-failure classes, gigabyte formatting, the chip
// name, the punctuation size and caution lines, the download size named on
// the licence page's button, the page explanations, the licence dialog's text
// and the check of a licence address before it is opened. Pure functions
// (the chip name is given the machine's processor brand).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "setup_window/setup_window_page.h"

namespace tavrin {

class SetupLicense;

struct SetupInstallProblem {
  std::string title;
  std::string message;
  bool connection = false;
  bool operator==(const SetupInstallProblem&) const = default;
};

class SetupWindowTexts {
 public:
  static constexpr const char* welcomeTitle = "Your AI, on your own Mac";
  static constexpr const char* welcomeLine =
      "Speak in your language. Tavrin types it, or writes the letter, story or prompt you ask for.";
  static constexpr const char* gemmaNote =
      "Punctuation uses Cadence-Fast, which runs on your Mac's processor. It is built on Gemma-3-270M, so the Gemma "
      "Terms of Use may apply. It is off unless you switch it on. It works with both Tavrin Lite and Tavrin Pro.";
  static constexpr const char* punctuationHelp =
      "Punctuation runs on your Mac. It is off unless you switch it on. The full terms are under Read full licence.";
  static constexpr const char* developerNote =
      "This Mac uses a private developer config. Setup installs into its own data folder and never changes that "
      "config; the app keeps using it.";
  static constexpr const char* repairNote = "Tavrin found a problem when it started. Run setup again to repair it.";
  static constexpr double punctuationFallbackGB = 1.3;

  static SetupInstallProblem installProblem(const std::string& failure);
  static std::string gb(double value);
  // The processor name shown for a machine's brand text: "unknown" when empty, a leading "Apple " dropped.
  static std::string chipName(std::string brand);
  static std::optional<std::string> punctuationCaution(double memoryGB);
  static std::string punctuationLiteLine(double downloadGB, double memoryGB);
  static std::string explanation(SetupWindowPage page, bool connectionLost);

  struct DownloadInputs {
    bool lite = false;
    bool direct = false;  // other download options open, not Lite
    bool modelPresent = false;
    std::optional<std::int64_t> licenseBytes;
    bool punctuationOn = false;
    double punctuationGB = punctuationFallbackGB;
  };
  static double downloadGB(const DownloadInputs& in);
  // The licence dialog's text for the chosen edition's terms.
  static std::string licenseText(const SetupLicense& terms, bool lite);
  // The address when it is https with a host and no user info, else none.
  static std::optional<std::string> openableLicenseAddress(const std::string& url);
};

}  // namespace tavrin
