// The punctuation switch: when it only flips the preference and when it installs
// the add-on, and the install's refusal, failure (documents back byte for byte),
// success and quit, against a runner the test drives.
#include "models/punctuation_add_on.h"

#include <gtest/gtest.h>

#include "models_fixture.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"
#include "scripted_runner.h"
#include "ui_kit/theme.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ModelsFixture;
using testing::readFile;
using testing::ScriptedRunner;
using testing::writeFile;

// The hooks turn what the add-on asks of the app into counters and lists, and its questions into
// plain members a test can set. They capture this, so the fixture must stay where it was built.
struct AddOnFixture : ModelsFixture {
  explicit AddOnFixture(bool bundle = true) {
    if (!bundle) {
      writeFile(home.path() / "app.json", "{}");
      // Naming an app config leaves the packaged layout. It has to happen before addOn is built
      // below, because paths_ starts out describing the bundle.
      paths_ = paths({{"CONFIG", (home.path() / "app.json").string()}});
    }
    writeFile(setupData() / "engine.json", "{\"backend\": \"flex\"}\n");
    writeFile(setupData() / "mac-app.json", "app bytes");
    PunctuationAddOn::Hooks hooks;
    hooks.canChangeSettings = [this] { return canChange; };
    hooks.refusal = [this] { return refusal; };
    hooks.punctuationEnabled = [this] { return preferences.storedBool("punctuationEnabled").value_or(false); };
    hooks.installedEdition = [] { return std::string("pro"); };
    hooks.makeRunner = [this] { return runner; };
    hooks.restartWorker = [this] { ++restarts; };
    hooks.reloadModel = [this](const std::string& reason) { reloads.push_back(reason); };
    hooks.restartLater = [this] { ++laterStarts; };
    hooks.uiChanged = [this] { ++uiChanges; };
    hooks.readyHint = [] { return std::string("Tap Right ⌘ to dictate"); };
    hooks.showStatus = [this](const std::string& headline, const std::string&, StatusTone, const auto&) {
      statuses.push_back(headline);
    };
    // A fixed figure keeps the note's text from depending on the memory of the machine that runs
    // the tests.
    hooks.memoryGB = [] { return 16.0; };
    addOn = std::make_unique<PunctuationAddOn>(paths_, preferences, *log, false, hooks);
  }
  void installFiles(bool folders, bool configKey) {
    if (folders) {
      fs::create_directories(setupData() / "models/cadence");
      fs::create_directories(setupData() / "envs/punct");
    }
    // The value is null on purpose: having the key is enough for the add-on to count as
    // configured, as the case with folders and key but no install shows.
    if (configKey) writeFile(setupData() / "engine.json", "{\"backend\": \"flex\", \"punctuation\": null}\n");
  }
  void rewriteDocuments() {
    writeFile(setupData() / "edition.json", "{\"edition\": \"pro\"}");
    writeFile(setupData() / "engine.json", "{\"backend\": \"flex\", \"punctuation\": true}");
    writeFile(setupData() / "mac-app.json", "changed");
  }
  void expectRestored(const std::string& engine = "{\"backend\": \"flex\"}\n") {
    EXPECT_FALSE(fs::exists(setupData() / "edition.json"));
    EXPECT_EQ(readFile(setupData() / "engine.json"), engine);
    EXPECT_EQ(readFile(setupData() / "mac-app.json"), "app bytes");
  }
  // A preference that was never stored reads as off here, so tests that care about the difference
  // ask storedBool directly.
  bool enabled() { return preferences.storedBool("punctuationEnabled").value_or(false); }

  DictationPaths paths_ = paths();
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  std::unique_ptr<PunctuationAddOn> addOn;
  bool canChange = true;
  std::optional<std::string> refusal;
  int restarts = 0;
  int laterStarts = 0;
  int uiChanges = 0;
  std::vector<std::string> reloads;
  std::vector<std::string> statuses;
};

TEST(PunctuationAddOnTest, TheSwitchInstallsOnlyWhenTurningOnWithSomethingMissing) {
  struct Case {
    bool on;
    bool folders;
    bool configKey;
    bool installs;
  };
  // Turning off never installs, even with nothing on disk. Turning on installs when either half is
  // missing: {false, true, false} has the folders but no config key, {false, false, true} has the
  // key but no folders, and both start the tool.
  for (const Case c : {Case{true, true, true, false}, Case{true, false, false, false}, Case{false, true, true, false},
                       Case{false, true, false, true}, Case{false, false, true, true}, Case{false, false, false, true}}) {
    // A new fixture for each case, so that restarts and commands count from zero.
    AddOnFixture f;
    f.preferences.set("punctuationEnabled", c.on);
    f.installFiles(c.folders, c.configKey);
    f.addOn->toggle();
    SCOPED_TRACE(::testing::Message() << c.on << c.folders << c.configKey);
    EXPECT_EQ(f.addOn->running(), c.installs);
    EXPECT_EQ(f.runner->commands.empty(), !c.installs);
    // While an install runs the preference keeps its old value, so it is still off here for
    // {false, false, false}; it turns on when the install succeeds. A plain flip changes it at
    // once and restarts the worker.
    EXPECT_EQ(f.enabled(), c.installs ? c.on : !c.on) << "the preference flips only without an install";
    EXPECT_EQ(f.restarts, c.installs ? 0 : 1);
  }
}

TEST(PunctuationAddOnTest, OutsideTheBundleOrWhileSettingsAreLockedNothingInstalls) {
  AddOnFixture outside(false);
  outside.addOn->toggle();
  EXPECT_FALSE(outside.addOn->running());
  // The add-on's files are missing here too, yet outside the bundle the switch just flips the
  // preference.
  EXPECT_TRUE(outside.enabled());
  EXPECT_EQ(outside.restarts, 1);
  EXPECT_EQ(outside.addOn->noteText(), "") << "no default note outside the bundle";

  AddOnFixture locked;
  locked.canChange = false;
  locked.addOn->toggle();
  EXPECT_FALSE(locked.addOn->running());
  // Checks that nothing was stored at all; enabled() would also be false if a false had been
  // written.
  EXPECT_FALSE(locked.preferences.storedBool("punctuationEnabled").has_value());
  EXPECT_EQ(locked.restarts, 0);
}

TEST(PunctuationAddOnTest, ARefusedInstallShowsTheReasonAndTouchesNothing) {
  AddOnFixture f;
  // The hook's text is shown as the note word for word, and the press counts as refused, not
  // failed.
  f.refusal = "A model switch is already running.";
  f.addOn->toggle();
  EXPECT_FALSE(f.addOn->running());
  EXPECT_TRUE(f.runner->commands.empty());
  EXPECT_EQ(f.addOn->noteText(), "A model switch is already running.");
  EXPECT_FALSE(f.addOn->failed());
  EXPECT_TRUE(f.statuses.empty());
  EXPECT_NE(f.logText().find("punctuation-refused"), std::string::npos);
}

TEST(PunctuationAddOnTest, AFailedInstallRestoresTheDocumentsAndSaysPunctuationStaysOff) {
  AddOnFixture f;
  f.addOn->toggle();
  ASSERT_TRUE(f.addOn->running());
  EXPECT_EQ(f.addOn->noteText(), "Getting punctuation ready…");
  // The runner has not ended its first command, so a count still at one means this press neither
  // queued nor started another.
  f.addOn->toggle();
  EXPECT_EQ(f.runner->commands.size(), 1u) << "a second press while it runs does nothing";
  f.rewriteDocuments();
  f.runner->line(R"({"step":"env","status":"error","detail":"[Errno 28] No space left on device"})");
  f.runner->finish(1);
  EXPECT_FALSE(f.addOn->running());
  EXPECT_TRUE(f.addOn->failed());
  f.expectRestored();
  EXPECT_FALSE(f.enabled());
  // The note joins the reason taken from the tool's error line to a fixed closing sentence.
  // Searching for parts leaves the wording between them free.
  const std::string note = f.addOn->noteText();
  EXPECT_NE(note.find(" Punctuation stays off."), std::string::npos) << note;
  EXPECT_NE(note.find("space"), std::string::npos) << note;
  EXPECT_TRUE(f.statuses.empty()) << "the status line is not changed";
  EXPECT_NE(f.logText().find("punctuation-addon-failed"), std::string::npos);
}

TEST(PunctuationAddOnTest, ASuccessfulInstallTurnsPunctuationOnAndReloads) {
  AddOnFixture f;
  f.addOn->toggle();
  f.rewriteDocuments();
  // The scripted tool creates no folders, so they are made here before its runs succeed. The
  // second argument stays false because rewriteDocuments has already put the punctuation key in
  // engine.json, and true would overwrite that document.
  f.installFiles(true, false);
  f.runner->succeedAll();
  EXPECT_FALSE(f.addOn->running());
  EXPECT_TRUE(f.enabled());
  EXPECT_EQ(f.reloads, std::vector<std::string>{"punctuation-added"});
  EXPECT_EQ(f.statuses, std::vector<std::string>{"Ready"});
  EXPECT_EQ(f.laterStarts, 1);
  EXPECT_EQ(readFile(f.setupData() / "mac-app.json"), "changed") << "the new documents stay";
  EXPECT_EQ(f.addOn->noteText(), "") << "on disk with 16 GB: nothing to say";
  const std::string log = f.logText();
  // on_disk tells how things stood when the switch was pressed, before the test made the folders,
  // hence false.
  EXPECT_NE(log.find("punctuation-addon-start edition=pro on_disk=false"), std::string::npos) << log;
  EXPECT_NE(log.find("punctuation-addon-done"), std::string::npos);
  EXPECT_NE(log.find("key=punctuationEnabled value=true"), std::string::npos);
}

TEST(PunctuationAddOnTest, QuittingMidInstallDropsTheToolsReportsAndRestoresAfterIt) {
  AddOnFixture f;
  f.addOn->toggle();
  f.rewriteDocuments();
  // Quitting takes two calls in this order. The tool is cancelled first and the documents go back
  // once it has ended, since a tool that is still running could write over the restored ones.
  f.addOn->cancelAtQuit();
  EXPECT_EQ(f.runner->cancels, 1);
  // A nonzero status would normally end the install as failed; after cancelAtQuit it is ignored,
  // and the install counts as running until restoreAtQuit.
  f.runner->finish(143);  // the tool ends during the bounded wait
  EXPECT_TRUE(f.addOn->running()) << "nothing is reported as a failure while quitting";
  EXPECT_EQ(f.logText().find("punctuation-addon-failed"), std::string::npos);
  f.addOn->restoreAtQuit();
  f.expectRestored();
  EXPECT_FALSE(f.addOn->running());
}

TEST(PunctuationAddOnTest, TheNoteRowAndBarFollowTheState) {
  AddOnFixture f;
  platform::TextField note;
  platform::View row;
  platform::ProgressIndicator bar;
  const PunctuationAddOn::Views views{&note, &row, &bar};
  // The views change when sync is called, not when the state does, so each step below syncs before
  // it looks.
  f.addOn->sync(views);
  EXPECT_NE(note.stringValue().find("Adds about 1.3 GB to download"), std::string::npos) << note.stringValue();
  EXPECT_FALSE(row.isHidden());
  EXPECT_TRUE(bar.isHidden());
  f.addOn->toggle();
  f.addOn->sync(views);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_TRUE(bar.isIndeterminate());
  EXPECT_TRUE(bar.isAnimating());
  f.runner->line(R"({"step":"env","status":"error","detail":"boom"})");
  f.runner->finish(1);
  f.addOn->sync(views);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_FALSE(bar.isAnimating());
  EXPECT_EQ(note.textColor(), SettingsTheme::error());
  // The failed run left engine.json without the punctuation key, so with the folders alone present
  // the next press still installs instead of just flipping the preference.
  f.installFiles(true, false);
  f.addOn->toggle();  // a new install ends the failed state
  f.runner->succeedAll();
  f.addOn->sync(views);
  EXPECT_EQ(note.stringValue(), "");
  // An empty note hides its whole row, so no blank line is left in the settings.
  EXPECT_TRUE(row.isHidden());
  // The error colour must be reset even though no text shows, or the next ordinary note would
  // appear as an error.
  EXPECT_EQ(note.textColor(), SettingsTheme::secondary());
}

}  // namespace
}  // namespace tavrin
