/*
 * Keeps one recorded take on disk as a private calibration sample, tried out here in the fixture's
 * home folder. A sample begins with retain, which copies the recording into a new folder and saves
 * that folder's path in the preferences. Each recordPass then adds the texts of one recognition
 * pass, and finish rewrites the metadata with the comparison of the passes. discard takes the
 * folder and the saved path away again. The check for moving a saved sample to the trash stands
 * apart: it judges a stored path against the root without needing an active sample.
 */
#include "models/calibration_samples.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "models_fixture.h"
#include "file_mode.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using testing::ModelsFixture;
using testing::readFile;
using testing::writeFile;

// Given to both retain and finish, so the two versions of the metadata describe the same take.
CalibrationFacts facts() {
  CalibrationFacts f;
  f.label = "fixture-7";
  f.reference = "read this";
  f.asrProfile = "flex-mixed";
  f.punctuationEnabled = true;
  f.captureSeconds = 4;
  return f;
}

TEST(CalibrationSamplesTest, TwoPassesKeepFilesPrivateAndMetadataComplete) {
  ModelsFixture f;
  writeFile(f.home / "take.wav", "RIFFaudio");
  // The root is made beforehand and opened to 0755, to show that retain tightens a folder that
  // already exists and not just one it creates.
  fs::create_directories(f.home / "data/calibration");
  ::chmod((f.home / "data/calibration").c_str(), 0755);
  CalibrationSamples samples(f.home / "data", f.preferences);
  ASSERT_TRUE(samples.retain(f.home / "take.wav", facts()).ok());
  const fs::path folder = *samples.folder();
  EXPECT_EQ(folder.parent_path(), f.home / "data/calibration");
  EXPECT_EQ(modeOf(folder.parent_path()), 0700u) << "the root is forced back to 0700";
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(f.preferences.stringForKey("savedCalibration"), folder.string());
  const auto capture = platform::parseJsonObject(readFile(folder / "metadata.json"));
  ASSERT_TRUE(capture);
  // This is the metadata as retain leaves it. Its "retention" entry is gone after finish, which
  // puts a "status" there.
  EXPECT_EQ(capture->size(), 7u);
  EXPECT_EQ((*capture)["retention"], "One explicitly armed local sample");

  const Json first = {{"id", "X"}, {"type", "result"}, {"text", "hello"}, {"raw_text", "hullo"},
                      {"decode_seconds", 0.5}};
  // Has no raw_text, so its text must fill both files. Its warning is the only one of the two
  // passes, and one is enough to set qualityWarning.
  const Json second = {{"id", "X"}, {"text", "vanakkam"}, {"quality_warning", true}};
  ASSERT_TRUE(samples.recordPass(first, "auto").ok());
  ASSERT_TRUE(samples.recordPass(second, "ta").ok());
  ASSERT_TRUE(samples.finish(facts()).ok());
  EXPECT_TRUE(samples.qualityWarning());
  // Three files for the sample and two for each pass. The recording is stored as audio.caf with
  // its bytes unchanged, whatever the source was called.
  for (const char* name : {"audio.caf", "suggested-reference-unconfirmed.txt", "metadata.json", "transcript-auto.txt",
                           "raw-auto.txt", "transcript-ta.txt", "raw-ta.txt"}) {
    EXPECT_EQ(modeOf(folder / name), 0600u) << name;
  }
  EXPECT_EQ(readFile(folder / "audio.caf"), "RIFFaudio");
  EXPECT_EQ(readFile(folder / "raw-auto.txt"), "hullo");
  EXPECT_EQ(readFile(folder / "raw-ta.txt"), "vanakkam") << "no raw text: the text";
  const auto final = platform::parseJsonObject(readFile(folder / "metadata.json"));
  ASSERT_TRUE(final);
  EXPECT_FALSE(final->contains("retention"));
  EXPECT_EQ((*final)["status"], "retained for user-confirmed reference comparison");
  const Json& comparisons = (*final)["comparisons"];
  ASSERT_EQ(comparisons.size(), 2u);
  // The measured value stays and the language is added, but id, type and both texts are left out:
  // the metadata repeats no transcript.
  EXPECT_EQ(comparisons[0].dump(), R"({"decode_seconds":0.5,"requestedLanguage":"auto"})");
  EXPECT_EQ(comparisons[1]["requestedLanguage"], "ta");
}

TEST(CalibrationSamplesTest, PassFileNamesTakePlainCodesOnly) {
  ModelsFixture f;
  writeFile(f.home / "take.wav", "RIFF");
  CalibrationSamples samples(f.home / "data", f.preferences);
  ASSERT_TRUE(samples.retain(f.home / "take.wav", facts()).ok());
  // The code becomes part of a file name such as transcript-ta.txt, so a separator or dots could
  // lead out of the sample folder. An empty code is refused as well.
  for (const std::string code : {"../../escape", "a/b", "", ".."}) {
    EXPECT_FALSE(samples.recordPass(Json{{"text", "x"}}, code).ok()) << code;
  }
  // A refused pass leaves no metrics behind either.
  EXPECT_TRUE(samples.metrics().empty());
  EXPECT_FALSE(fs::exists(f.home / "data/escape.txt"));
  EXPECT_FALSE(fs::exists(f.home / "transcript-../../escape.txt"));
}

TEST(CalibrationSamplesTest, DiscardRemovesTheSampleAndTheSavedPath) {
  ModelsFixture f;
  writeFile(f.home / "take.wav", "RIFF");
  CalibrationSamples samples(f.home / "data", f.preferences);
  ASSERT_TRUE(samples.retain(f.home / "take.wav", facts()).ok());
  // Read before discard, because the sample is no longer active afterwards.
  const fs::path folder = *samples.folder();
  samples.discard();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(f.preferences.contains("savedCalibration"));
  EXPECT_FALSE(samples.active());
}

TEST(CalibrationSamplesTest, AMissingRecordingFailsAndKeepsTheFormerSavedPath) {
  ModelsFixture f;
  // The saved path may change only once the recording has been copied. A failed retain would
  // otherwise lose the way to the earlier sample.
  f.preferences.set("savedCalibration", "/old");
  CalibrationSamples samples(f.home / "data", f.preferences);
  EXPECT_FALSE(samples.retain(f.home / "missing.wav", facts()).ok());
  EXPECT_EQ(f.preferences.stringForKey("savedCalibration"), "/old");
}

TEST(CalibrationSamplesTest, TrashTakesOnlyADirectChildOfTheRoot) {
  ModelsFixture f;
  const fs::path root = f.home / "data/calibration";
  fs::create_directories(root / "A1");
  fs::create_directories(root / "A1/inner");
  fs::create_directories(f.home / "elsewhere");
  // Sits directly below the root but points out of it, so a check on the path text alone would let
  // it through.
  fs::create_symlink(f.home / "elsewhere", root / "link");
  writeFile(root / "file", "x");
  struct Case {
    std::string saved;
    bool allowed;
  };
  // Only an existing real folder directly below the root passes, with or without a trailing slash.
  // "A1/../../elsewhere" begins with the root's path, yet it climbs to data/elsewhere, so
  // comparing prefixes is not enough. The root itself, a plain file, a missing entry and an empty
  // path are refused too.
  const Case cases[] = {
      {(root / "A1").string(), true},       {(root / "A1/").string(), true},
      {(root / "A1/inner").string(), false}, {(root / "A1/../../elsewhere").string(), false},
      {root.string(), false},                {(f.home / "elsewhere").string(), false},
      {(root / "link").string(), false},     {(root / "file").string(), false},
      {(root / "missing").string(), false},  {"", false},
      {"/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalibrationSamples::trashTarget(root, c.saved).has_value(), c.allowed) << c.saved;
  }
}

}  // namespace
}  // namespace tavrin
