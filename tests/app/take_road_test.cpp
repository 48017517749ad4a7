// One take end to end through the real executable: the stand-in desktop taps
// the shortcut twice while the scripted microphone plays spoken words, the
// real sandbox runs the stand-in worker with its script recogniser, and the
// front application receives the text with the user's replacements applied.
#include <nlohmann/json.hpp>

#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class TakeRoadTest : public TavrinRunFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed (scripts/install-deps)";
    if (!fs::exists(buildDir() / "tavrin")) GTEST_SKIP() << "no executable";
    useEngine(Recogniser::script, "hello from tavrin\n");
    useTextRules();
    fs::copy_file(sourceDir() / "examples/hello-take.json", home_ / "hello-take.json");
    writeFile(home_ / "spoken.txt", "hello from tavrin\n");
    ASSERT_TRUE(speak(home_ / "spoken.txt", home_ / "hello-take.wav"));
  }

  // Runs the application to its scripted end; its last stdout line.
  std::string run(const std::string& desktop = "hello-take.json") {
    EXPECT_EQ(launch(desktop, {configEntry()}), 0) << errors();
    return lastLine(output());
  }
};

TEST_F(TakeRoadTest, SpokenTakeIsTypedIntoTheFrontApplication) {
  const auto result = nlohmann::json::parse(run(), nullptr, false);
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("front_app", ""), "com.example.notes");
  EXPECT_EQ(result.value("received", ""), "hello from Tavrin");
  EXPECT_EQ(result.value("pasteboard", ""), "kept before");

  const auto history = nlohmann::json::parse(readFile(data() / "Local History/history.json"), nullptr, false);
  ASSERT_TRUE(history.is_object());
  ASSERT_EQ(history["entries"].size(), 1U);
  EXPECT_EQ(history["entries"][0]["text"], "hello from Tavrin");
  EXPECT_EQ(history["entries"][0]["rawText"], "hello from tavrin");

  const std::string events = log();
  for (const char* event : {"recording start", "recording stop", "capture   validate", "request   submit",
                            "request   result", "paste     outcome", "result=sent"}) {
    EXPECT_NE(events.find(event), std::string::npos) << event;
  }
  EXPECT_EQ(events.find("hello"), std::string::npos) << "the log holds transcript text";
  // The take's folder is gone.
  for (const auto& entry : fs::directory_iterator(home_.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("vemo-recording-", 0), std::string::npos);
  }
}

// Where a take leaves its files: the XDG places, by default under the home
// and wherever the XDG variables point when they are set; never ~/Library.
TEST_F(TakeRoadTest, ATakeKeepsItsFilesInTheXdgPlaces) {
  const auto takeLeavesFiles = [this](const std::string& name) {
    const auto result = nlohmann::json::parse(run(), nullptr, false);
    ASSERT_TRUE(result.is_object()) << name << ": " << errors();
    EXPECT_EQ(result.value("received", ""), "hello from Tavrin") << name << ": preferences were not read";
    EXPECT_FALSE(fs::exists(user() / "Library")) << name;
    EXPECT_TRUE(fs::is_regular_file(preferencesFile())) << name;
    EXPECT_TRUE(fs::is_regular_file(data() / "Local History/history.json")) << name;
    EXPECT_TRUE(fs::is_regular_file(data() / "instance.lock")) << name;
    EXPECT_NE(readFile(logFile()).find("recording start"), std::string::npos) << name;
    // Private-file rules: the log folder the application made is the user's alone.
    EXPECT_EQ(fs::status(logFile().parent_path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << name;
  };
  EXPECT_EQ(data(), user() / ".local/share/tavrin");
  EXPECT_EQ(logFile(), user() / ".local/state/tavrin/vemovantle.log");
  EXPECT_EQ(preferencesFile().parent_path(), user() / ".config/tavrin");
  takeLeavesFiles("defaults");

  fs::remove_all(user());
  xdg_ = {{"XDG_CONFIG_HOME", (home_ / "xdg/config").string()},
          {"XDG_DATA_HOME", (home_ / "xdg/data").string()},
          {"XDG_STATE_HOME", (home_ / "xdg/state").string()},
          {"XDG_CACHE_HOME", (home_ / "xdg/cache").string()}};
  useTextRules();
  EXPECT_EQ(data(), home_ / "xdg/data/tavrin");
  takeLeavesFiles("variables set");
  for (const char* folder : {".config", ".local", "Library"}) EXPECT_FALSE(fs::exists(user() / folder)) << folder;
}

// A run that quits right after the paste, before the 1.2 s restore: the line
// printed at the end shows what the user is left with after the quit's own
// restore, the clipboard they had.
TEST_F(TakeRoadTest, QuittingRightAfterThePasteReportsTheClipboardTheQuitRestored) {
  auto desktop = nlohmann::json::parse(readFile(home_ / "hello-take.json"));
  desktop["finish"]["settle"] = 0.1;
  writeFile(home_ / "quick-quit.json", desktop.dump());
  const auto result = nlohmann::json::parse(run("quick-quit.json"), nullptr, false);
  ASSERT_TRUE(result.is_object()) << errors();
  EXPECT_EQ(result.value("received", ""), "hello from Tavrin");
  EXPECT_EQ(result.value("pasteboard", ""), "kept before");
  const std::string events = log();
  EXPECT_LT(events.find("restored=true"), events.rfind("app       exit")) << events;
}

// Quitting while a take records, and while its request is still with the
// worker: the application ends cleanly, and under the sanitizers with no
// report (the worker's observers are joined before what they post to goes).
TEST_F(TakeRoadTest, QuittingMidTakeOrWithARequestOutstandingEndsCleanly) {
  struct Case {
    const char* name;
    const char* keyEvents;
    double timeout;
  };
  const std::vector<Case> cases = {
      {"recording", R"([{"at": 1.0, "tap": "rightCommand"}])", 1.5},
      {"request outstanding", R"([{"at": 1.0, "tap": "rightCommand"}, {"at": 3.0, "tap": "rightCommand"}])", 3.3},
  };
  // The worker holds its answer long past the quit: the request stays outstanding.
  writeFile(home_ / "script.txt", R"({"text": "hello from tavrin", "delay": 60})" "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(home_ / "quit-take.json",
              std::string(R"({"microphone": "granted", "accessibilityTrusted": true,
                 "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
                 "microphoneAudio": "hello-take.wav", "pasteboard": "kept before", "keyEvents": )") +
                  c.keyEvents + R"(, "finish": {"settle": 0.5, "timeout": )" + std::to_string(c.timeout) + "}}");
    const auto result = nlohmann::json::parse(run("quit-take.json"), nullptr, false);
    ASSERT_TRUE(result.is_object()) << errors();
    EXPECT_EQ(result.value("received", "?"), "");
    EXPECT_EQ(result.value("pasteboard", ""), "kept before");
    const std::string reported = errors();
    for (const char* report : {"runtime error", "Sanitizer", "LeakSanitizer"}) {
      EXPECT_EQ(reported.find(report), std::string::npos) << reported;
    }
    EXPECT_NE(log().rfind("app       exit"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::testing
