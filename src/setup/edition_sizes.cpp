/*
 * Turns the setup repository's two manifests into three byte counts, one per edition and one for
 * the punctuation add-on, with the built-in sizes standing in for what is missing.
 */
#include "setup/edition_sizes.h"

#include "foundation/size_text.h"
#include "setup/setup_license.h"

namespace tavrin {

EditionSizes::EditionSizes()
    : pro_(SetupLicense::defaultBytes),
      lite_(SetupLicense::liteDefaultBytes),
      punctuation_(SetupLicense::punctuationDefaultBytes) {}

EditionSizes EditionSizes::read(const std::filesystem::path& setupRepo) {
  const std::filesystem::path proManifest = setupRepo / "setup/mirror-manifest.json";
  EditionSizes sizes;
  // Each edition falls back on its own, so one can show the size from its manifest while the other
  // shows the built-in one.
  sizes.pro_ = SetupLicense::pro(proManifest).downloadBytes.value_or(SetupLicense::defaultBytes);
  sizes.lite_ = SetupLicense::lite(setupRepo / "engine/roveri-duzi-manifest.json")
                    .downloadBytes.value_or(SetupLicense::liteDefaultBytes);
  sizes.punctuation_ = SetupLicense::punctuationBytes(proManifest);
  return sizes;
}

std::int64_t EditionSizes::editionBytes(const std::string& edition) const { return edition == "lite" ? lite_ : pro_; }

std::string EditionSizes::editionText(const std::string& edition) const { return SizeText::bytes(editionBytes(edition)); }

std::string EditionSizes::punctuationText() const { return SizeText::bytes(punctuation_); }

}  // namespace tavrin
