// One size per edition, whoever shows it: the sizes read from the setup
// repository's manifests (the files the tool fetches) are the ones the
// Model page, the setup window's edition card, its licence terms and its
// punctuation line write; without manifests, the published sizes.
#include "setup/edition_sizes.h"

#include <gtest/gtest.h>

#include "setup/setup_edition.h"
#include "setup/setup_license.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(EditionSizesTest, EveryPlaceWritesTheManifestsSizes) {
  TempDir repo;
  // As the stand-in mirror lists them: Lite's model plus its licence files, Pro's files, the add-on's.
  writeFile(repo.path() / "setup/mirror-manifest.json", R"({
    "files": {"model.safetensors": {"bytes": 3000000}, "config.json": {"bytes": 2000}, "LICENSE.md": {"bytes": 1000}},
    "punctuation_files": {"punct.bin": {"bytes": 800000}}})");
  writeFile(repo.path() / "engine/roveri-duzi-manifest.json", R"({
    "files": {"model.bin": {"bytes": 1500000}}, "license_files": {"LICENSE": {"bytes": 1000}, "NOTICE": {"bytes": 500}}})");
  const EditionSizes sizes = EditionSizes::read(repo.path());
  const EditionSizes published;

  struct Case {
    const char* edition;
    const char* fromManifest;
    const char* publishedText;
  };
  for (const Case& c : {Case{"lite", "1.5 MB", "54 MB"}, Case{"pro", "3.0 MB", "2.4 GB"}}) {
    SCOPED_TRACE(c.edition);
    EXPECT_EQ(sizes.editionText(c.edition), c.fromManifest);
    EXPECT_EQ(published.editionText(c.edition), c.publishedText);
    // The licence terms the setup window shows, read from the same manifest.
    const SetupLicense terms = std::string(c.edition) == "lite"
                                   ? SetupLicense::lite(repo.path() / "engine/roveri-duzi-manifest.json")
                                   : SetupLicense::pro(repo.path() / "setup/mirror-manifest.json");
    EXPECT_EQ(terms.sizeText(), c.fromManifest);
    // The edition card, from the check's size in GB as the tool reports it.
    SetupEdition card;
    card.downloadGB = double(sizes.editionBytes(c.edition)) / 1e9;
    EXPECT_EQ(card.sizeText(), std::string("about ") + c.fromManifest + " download");
  }
  EXPECT_EQ(sizes.punctuationText(), "800 KB");
  EXPECT_EQ(published.punctuationText(), "1.3 GB");
}

}  // namespace
}  // namespace tavrin
