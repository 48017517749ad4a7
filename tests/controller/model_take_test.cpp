// The models subsystem on the take's road: the request's model fields, the
// language choices behind the menu, and calibration samples, with the worker
// replaced by a line sink the test answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "controller/take_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// Checks what the application asks of the engine when models, languages and calibration come into
// play. Each test builds the application, sets preferences or the engine file, records a take and
// reads the last line in sent_; its reply then drives the next step, such as a second calibration
// pass. Calibration tests also look at the sample folders on disk, which outlive the take unless
// it is cancelled. The armed flag must be set before recording starts, as it decides which kind of
// take runs.
class ModelTakeTest : public TakeTest {
 protected:
  // Tests call this after build(), and the next take already follows it, so the engine file is
  // read again after assembly.
  void configureModel() {
    writeFile(home_ / "engine.json", Json{{"recognizer", "script"},
                                          {"script", (home_ / "script.txt").string()},
                                          {"gemma", {{"endpoint", "http://127.0.0.1:9"}}}}
                                         .dump());
  }
  // Refers to the newest element of sent_, so it needs at least one line sent and may dangle once
  // another is added.
  const Json& lastRequest() { return sent_.back(); }
  std::vector<fs::path> samples() {
    std::vector<fs::path> found;
    const fs::path root = home_ / "data/calibration";
    // A directory iterator throws on a missing folder, and the calibration folder need not exist
    // before the first sample. The order of entries is unspecified, so tests index the result only
    // when it holds one.
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::directory_iterator(root)) found.push_back(entry.path());
    return found;
  }
};

TEST_F(ModelTakeTest, RequestCarriesModelFieldsBeforeTheTextRulesOnlyWithAModel) {
  build();
  recordTake();
  ASSERT_FALSE(sent_.empty());
  EXPECT_FALSE(lastRequest().contains("word_packs")) << "no model: no model fields";
  EXPECT_FALSE(lastRequest().contains("skills_dir"));

  // The model and preferences change while the first take still waits for its answer. That request
  // has gone out already, so only the second take shows them.
  configureModel();
  dictation().preferences.set("dictationStyle", "prompt");
  dictation().preferences.set("writeIn", "Hindi");
  dictation().preferences.set("textRulesEnabled", true);
  dictation().preferences.set("numbersAsDigits", true);
  reply(result("first"));
  run(2);
  recordTake();
  const Json& request = lastRequest();
  EXPECT_EQ(request["style"], "prompt");
  EXPECT_EQ(request["write_in"], "Hindi");
  // The field is present as an empty array even when there are no packs, unlike the request
  // without a model, which leaves it out.
  EXPECT_EQ(request["word_packs"], Json::array());
  EXPECT_EQ(request["skills_dir"], (home_ / ".local/share/tavrin/skills").string());
  EXPECT_TRUE(fs::is_directory(request["skills_dir"].get<std::string>())) << "the folder is made for the engine";
  // The model's fields come before the text-rule fields in the line.
  std::vector<std::string> keys;
  // Relies on the object keeping insertion order. Sorted keys would put "numbers" ahead of "style"
  // and fail the check. A missing "style" fails as well, since its iterator would be the end.
  for (const auto& [key, value] : request.items()) keys.push_back(key);
  const auto style = std::find(keys.begin(), keys.end(), "style");
  const auto numbers = std::find(keys.begin(), keys.end(), "numbers");
  ASSERT_NE(numbers, keys.end());
  EXPECT_LT(style, numbers);
  EXPECT_EQ(dictation().services.models.requestStyle(std::nullopt), "prompt");
  // Without an app the chosen style applies; given this app's identifier, the same call answers
  // "default" although "prompt" is still the preference.
  EXPECT_EQ(dictation().services.models.requestStyle(std::string("com.microsoft.VSCode")), "default");
}

TEST_F(ModelTakeTest, LanguageMenuListsTheChoicesAndChangesTheLanguage) {
  build();
  const auto rows = dictation().languageMenu();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[1].title, "Tamil");
  EXPECT_TRUE(rows[0].marked) << "auto is the default";
  dictation().setLanguage(Json("ta"));
  EXPECT_EQ(dictation().language(), "ta");
  EXPECT_EQ(dictation().statusLine.headline, "Language: Tamil");
  // The refusal must leave the earlier choice standing, not fall back to auto.
  dictation().setLanguage(Json("xx"));
  EXPECT_EQ(dictation().language(), "ta") << "a code outside the choices is refused";
}

TEST_F(ModelTakeTest, CalibrationKeepsTwoPassesAndTypesNothing) {
  build();
  // The model and the text rules are both switched on, so the missing fields below are due to
  // calibration and not to an empty setup.
  configureModel();
  dictation().preferences.set("language", "ta");
  dictation().preferences.set("textRulesEnabled", true);
  dictation().checks.calibrationArmed = true;
  recordTake();
  ASSERT_EQ(sent_.size(), 1u);
  // The first pass ignores the chosen Tamil and asks for auto; the chosen language is kept for the
  // second pass.
  EXPECT_EQ(lastRequest()["language"], "auto");
  EXPECT_FALSE(lastRequest().contains("word_packs")) << "no model fields in a calibration take";
  EXPECT_FALSE(lastRequest().contains("corrections")) << "no text-rule fields either";
  const auto kept = samples();
  ASSERT_EQ(kept.size(), 1u);
  struct stat info {};
  // The folder that holds all samples is open to its owner only, and the audio file is readable
  // and writable by the owner alone.
  ASSERT_EQ(::stat((kept[0].parent_path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((kept[0] / "audio.caf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Answering the first pass does not end the take: it sends the second request, whose answer must
  // again carry the take's id.
  reply(Json{{"id", dictation().take.id().string()}, {"text", "hello"}, {"decode_seconds", 0.1}});
  ASSERT_EQ(sent_.size(), 2u) << "a second pass in the chosen language";
  EXPECT_EQ(lastRequest()["language"], "ta");
  // The warning changes only the hint. The sample still counts as saved, with its transcript file
  // named after the language of the pass.
  reply(Json{{"id", dictation().take.id().string()}, {"text", "vanakkam"}, {"quality_warning", true}});
  EXPECT_EQ(dictation().statusLine.headline, "Calibration sample saved");
  EXPECT_EQ(dictation().statusLine.hint, "Speech was unclear · files kept");
  EXPECT_FALSE(dictation().checks.calibrationActive);
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(readFile(kept[0] / "transcript-ta.txt"), "vanakkam");
  const auto metadata = platform::parseJsonObject(readFile(kept[0] / "metadata.json"));
  ASSERT_TRUE(metadata);
  // One comparison for each pass, auto and Tamil.
  EXPECT_EQ((*metadata)["comparisons"].size(), 2u);
  EXPECT_EQ((*metadata)["asrProfile"], "flex-mixed");
  EXPECT_EQ(dictation().preferences.stringForKey("savedCalibration"), kept[0].string());
  EXPECT_EQ(front_.text(), "") << "nothing is pasted";
}

TEST_F(ModelTakeTest, AnErrorInTheFirstPassEndsTheSampleAndACancelRemovesIt) {
  build();
  dictation().preferences.set("language", "ta");
  dictation().checks.calibrationArmed = true;
  recordTake();
  // The take ends here although a chosen language would normally bring a second pass. The sample
  // folder stays, as the recording itself is kept.
  reply(Json{{"id", dictation().take.id().string()}, {"type", "error"}, {"reason", "unsupported language: x"}});
  EXPECT_EQ(sent_.size(), 1u) << "no second pass after an error";
  ASSERT_EQ(samples().size(), 1u);
  EXPECT_EQ(dictation().statusLine.headline, "Calibration sample saved");

  run(2);
  dictation().checks.calibrationArmed = true;
  recordTake();
  ASSERT_EQ(samples().size(), 2u);
  // Cancelled before any answer, so only this take's folder goes and the one from the failed pass
  // remains.
  dictation().cancel();
  EXPECT_EQ(samples().size(), 1u) << "the cancelled sample's folder goes";
  // Neither the sample that ended in an error nor the cancelled one leaves a saved path in the
  // preferences.
  EXPECT_FALSE(dictation().preferences.contains("savedCalibration"));
}

// Arming is confirmed in two dialogs, and what happened while either showed
// decides: a take the shortcut started, or a sample armed meanwhile, arms
// nothing more and the status line says why; with nothing in between the
// sample is armed once.
TEST_F(ModelTakeTest, ACalibrationConfirmedInItsDialogsIsCheckedAgainWhenEachCloses) {
  struct Case {
    const char* name;
    const char* during;  // the dialog while which it happens
    bool startsTake;     // else a sample is armed meanwhile
    const char* headline;
    std::size_t dialogs;
  };
  const Case cases[] = {
      {"take during the first", "Retain one named acceptance recording?", true, "Calibration sample not armed", 1},
      {"take during the second", "Read this after tapping", true, "Calibration sample not armed", 2},
      {"armed during the second", "Read this after tapping", false, "Calibration sample already armed", 2},
      {"nothing meanwhile", "", false, "Calibration sample armed", 2},
  };
  build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    platform::Alert::setResponder([&](const platform::Alert& alert) {
      shown.push_back(alert.messageText);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // and the table need not repeat the full dialog text.
      if (*c.during && alert.messageText.rfind(c.during, 0) == 0) {
        if (c.startsTake) {
          dictation().take.setActivationSource("primary");
          dictation().toggle();
        } else {
          dictation().checks.calibrationArmed = true;
        }
      }
      // The first button confirms, so each dialog is accepted and only what happened meanwhile can
      // stop the arming.
      return platform::ModalResponse::alertFirstButtonReturn;
    });
    dictation().perform("armCalibration");
    // The responder holds references to this round's locals, so it is removed before they go out
    // of scope.
    platform::Alert::setResponder(nullptr);
    // A take started during the first dialog must keep the second from opening, hence 1 there and
    // 2 in the other rows.
    EXPECT_EQ(shown.size(), c.dialogs);
    EXPECT_EQ(dictation().statusLine.headline, c.headline);
    // Armed in the two rows without a take: once by the responder, once by the confirmed dialogs.
    EXPECT_EQ(dictation().checks.calibrationArmed, !c.startsTake);
    EXPECT_EQ(dictation().recording(), c.startsTake);
    if (c.startsTake) {
      dictation().cancel();
      EXPECT_TRUE(samples().empty()) << "the take that ran was no calibration";
    }
    // The rows share one application, so a sample left armed would turn the next row's take into a
    // calibration or change its headline.
    dictation().checks.calibrationArmed = false;
    run(2);
  }
}

}  // namespace
}  // namespace tavrin::testing
