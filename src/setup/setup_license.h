// SetupLicense: the model terms of one edition (summary points, licence
// address, licence files, credit line, download size, where they came from).
// Read from a manifest of the setup repository, then updated by the tool's
// "license" events. A missing or malformed manifest gives the built-in terms;
// values of the wrong type leave a field unchanged. A plain value owned by its
// flow; main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "setup/setup_event.h"

namespace tavrin {

class SetupLicense {
 public:
  static constexpr const char* attribution = "Built with Indic-Transcribe Flex from Vuduva AI / AI4Bharat.";
  static constexpr const char* liteAttribution =
      "Built with Zurize from Udgam Labs (Apache-2.0), based on Cactus Whistle by Cactus Compute.";
  static constexpr const char* licenseName = "Indic Open Model License v1.0";
  static constexpr const char* defaultURL = "https://huggingface.co/vuduva-ai/indic-transcribe-flex/blob/main/LICENSE.md";
  static constexpr const char* liteURL = "https://huggingface.co/udgam-labs/zurize/blob/main/LICENSE";
  static constexpr const char* canaryLicenseURL = "https://creativecommons.org/licenses/by/4.0/";
  static constexpr std::int64_t defaultBytes = 2446222822;
  static constexpr std::int64_t float32ExtraBytes = 2445108008;
  static constexpr std::int64_t liteDefaultBytes = 53508261;
  // The punctuation add-on's download when no manifest lists its files.
  static constexpr std::int64_t punctuationDefaultBytes = 1300000000;
  static std::string upstreamCredit();

  // The built-in Pro terms.
  SetupLicense();
  static SetupLicense pro(const std::filesystem::path& manifest);
  static SetupLicense lite(const std::filesystem::path& manifest);
  // The punctuation add-on's files listed in the Pro manifest, in bytes.
  static std::int64_t punctuationBytes(const std::filesystem::path& proManifest);

  // Updates the terms from a "license" event.
  void apply(const SetupEvent& event);

  static std::vector<std::string> bullets(const platform::Json* value);
  static std::optional<std::int64_t> bytes(const platform::Json* value);

  std::string sizeText() const;
  std::string summaryText() const;
  bool isLite() const { return expectedAttribution == liteAttribution; }

  std::string expectedAttribution;
  std::vector<std::string> summary;
  std::string url;
  std::vector<std::string> files;
  std::optional<std::int64_t> downloadBytes;
  std::string origin;
  bool attributionMatches = true;
};

}  // namespace tavrin
