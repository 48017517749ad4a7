/*
 * Checks the rules that decide whether the speech model may be changed now, whether an edition
 * needs its licence accepted or lacks memory, and whether its files are complete on disk. The
 * first two groups are plain functions of their arguments. The disk check reads a manifest from
 * the repository folder and compares it with files under the setup data folder, so its cases build
 * both in a new fixture.
 */
#include "models/model_change_refusal.h"

#include <gtest/gtest.h>

#include "models_fixture.h"
#include "platform/system_words.h"

namespace tavrin {
namespace {

using platform::Json;
using testing::ModelsFixture;
using testing::writeFile;

TEST(ModelChangeRefusalTest, FirstMatchingRowWins) {
  struct Case {
    ModelChangeState state;
    std::optional<std::string> refusal;
  };
  // Fields not named keep their defaults. Rows with two flags set fix the precedence: recording
  // with downloading gives the recording message, so swapping those checks would fail here. With
  // nothing going on there is no refusal.
  const Case cases[] = {
      {{}, std::nullopt},
      {{.switchRunning = true, .recording = true}, "A model switch is already running."},
      {{.punctuationRunning = true, .preview = true}, "Punctuation is being added. Wait for it to finish."},
      {{.recording = true, .downloading = true}, "You're recording. Finish, then change the model."},
      {{.transcribing = true}, "Tavrin is still typing your last recording. Try again in a moment."},
      {{.microphoneTest = true, .downloading = true}, "The microphone test is running. Stop it first."},
      {{.downloading = true}, "A download is running. Wait for it to finish."},
      {{.preview = true}, "Setup isn't available in preview."},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelChangeRefusal::refusal(c.state), c.refusal);
}

TEST(ModelChangeRefusalTest, LicenceAndAvailabilityRules) {
  // Pretends that just the lite licence has been accepted.
  auto accepted = [](const std::string& e) { return e == "lite"; };
  // The edition to switch to comes first and the current one second. Staying on pro asks for
  // nothing even though its licence is not accepted; moving from lite to pro does.
  EXPECT_FALSE(ModelChangeRefusal::switchNeedsLicence("pro", "pro", accepted));
  EXPECT_TRUE(ModelChangeRefusal::switchNeedsLicence("pro", "lite", accepted));
  EXPECT_FALSE(ModelChangeRefusal::switchNeedsLicence("lite", "pro", accepted));

  using R = std::optional<std::string>;
  // One rule for every processor: Pro asks only for the memory.
  EXPECT_EQ(ModelChangeRefusal::editionUnavailableReason("pro", 4),
            R("Needs at least 8 GB of memory. This computer has 4 GB."));
  EXPECT_EQ(ModelChangeRefusal::editionUnavailableReason("pro", 7),
            R("Needs at least 8 GB of memory. This computer has 7 GB."));
  // Exactly 8 is enough. A size of 0 gives no reason either, so it does not block the edition, and
  // lite has no minimum at 1.
  EXPECT_EQ(ModelChangeRefusal::editionUnavailableReason("pro", 8), std::nullopt);
  EXPECT_EQ(ModelChangeRefusal::editionUnavailableReason("pro", 0), std::nullopt);
  EXPECT_EQ(ModelChangeRefusal::editionUnavailableReason("lite", 1), std::nullopt);
}

TEST(ModelChangeRefusalTest, EditionFilesOnDiskCompareEveryManifestEntry) {
  struct Case {
    std::string name;
    std::string edition;
    Json manifest;
    std::map<std::string, std::size_t> files;  // below models/<flex|lite>
    bool onDisk;
  };
  // One file sits in a subfolder, so the comparison has to follow relative paths.
  const Json twoFiles = {{"files", {{"a.bin", {{"bytes", 3}}}, {"sub/b.bin", {{"bytes", 2}}}}}};
  // A file counts when its size matches exactly: 1 byte where 2 are listed fails. An empty table
  // means not installed, not trivially complete, and the text "3" is no size even beside a 3-byte
  // file. Absolute and dot-dot paths fail the check. Lite prefers its Tamil table, so the absent
  // top.bin does not matter there; without that table it uses the top one.
  const Case cases[] = {
      {"pro complete", "pro", twoFiles, {{"a.bin", 3}, {"sub/b.bin", 2}}, true},
      {"one byte short", "pro", twoFiles, {{"a.bin", 3}, {"sub/b.bin", 1}}, false},
      {"missing file", "pro", twoFiles, {{"a.bin", 3}}, false},
      {"empty table", "pro", Json{{"files", Json::object()}}, {}, false},
      {"bytes not a number", "pro", Json{{"files", {{"a.bin", {{"bytes", "3"}}}}}}, {{"a.bin", 3}}, false},
      {"absolute path", "pro", Json{{"files", {{"/etc/hostname", {{"bytes", 1}}}}}}, {}, false},
      {"dot-dot path", "pro", Json{{"files", {{"../x", {{"bytes", 1}}}}}}, {}, false},
      {"lite uses the Tamil table", "lite",
       Json{{"files", {{"top.bin", {{"bytes", 9}}}}}, {"languages", {{"ta", {{"files", {{"t.bin", {{"bytes", 4}}}}}}}}}},
       {{"t.bin", 4}}, true},
      {"lite falls back to the top table", "lite", Json{{"files", {{"top.bin", {{"bytes", 9}}}}}}, {{"top.bin", 9}},
       true},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    // Each edition has its own manifest and its own model folder, and both must match or the check
    // would look at files the case never wrote.
    const std::string manifest = c.edition == "pro" ? "setup/mirror-manifest.json" : "engine/roveri-duzi-manifest.json";
    writeFile(f.repo() / manifest, c.manifest.dump());
    for (const auto& [name, size] : c.files) {
      writeFile(f.setupData() / "models" / (c.edition == "pro" ? "flex" : "lite") / name, std::string(size, 'x'));
    }
    EXPECT_EQ(ModelChangeRefusal::editionFilesOnDisk(c.edition, f.repo().string(), f.setupData().string()), c.onDisk)
        << c.name;
  }
  // With no manifest written there is nothing to compare, and the answer is false.
  ModelsFixture none;
  EXPECT_FALSE(ModelChangeRefusal::editionFilesOnDisk("pro", none.repo().string(), none.setupData().string()));
}

}  // namespace
}  // namespace tavrin
