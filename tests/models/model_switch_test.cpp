// The edition switch against a fake setup-tool runner: a failed or quit switch
// puts the three documents back byte for byte.
#include "models/model_switch.h"

#include "models/model_change_refusal.h"

#include <gtest/gtest.h>

#include "models_fixture.h"
#include "scripted_runner.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ModelsFixture;
using testing::readFile;
using testing::ScriptedRunner;
using testing::writeFile;

// Starts from a setup folder with two documents of known bytes and no edition.json, with "pro"
// reported as installed. The hooks capture this and read runner and agree when they are called, so
// a test can change either after construction, but the fixture must not be copied or moved.
struct SwitchFixture : ModelsFixture {
  SwitchFixture() {
    // The closing newline is part of what expectRestored compares. A restore that parsed the JSON
    // and wrote it out again could lose it, and would then fail.
    writeFile(setupData() / "engine.json", "{\"backend\": \"flex\"}\n");
    writeFile(setupData() / "mac-app.json", "app bytes");
    // With the Lite terms already accepted, request("lite") gets past the licence step although
    // agree is false. Tests about the question remove this key first.
    preferences.set("licenceAccepted.lite", true);
    ModelSwitch::Hooks hooks;
    hooks.installedEdition = [] { return std::string("pro"); };
    hooks.makeRunner = [this] { return runner; };
    hooks.changed = [this] { ++changes; };
    hooks.confirmLicence = [this](const std::string&) { return agree; };
    modelSwitch = std::make_unique<ModelSwitch>(paths_, preferences, *log, hooks);
  }
  // Plays the part of the tool's writes, since ScriptedRunner touches no files. Each document ends
  // up different from its starting state, so expectRestored cannot pass unless each one was put
  // back. Call it after request, when the originals have been captured.
  void rewriteDocuments() {
    writeFile(setupData() / "edition.json", "{\"edition\": \"lite\"}");
    writeFile(setupData() / "engine.json", "{\"backend\": \"roveri-duzi\"}");
    writeFile(setupData() / "mac-app.json", "changed");
  }
  void expectRestored() {
    // There was no edition.json before the switch, so putting it back means deleting it. An empty
    // or leftover file would fail here.
    EXPECT_FALSE(fs::exists(setupData() / "edition.json"));
    EXPECT_EQ(readFile(setupData() / "engine.json"), "{\"backend\": \"flex\"}\n");
    EXPECT_EQ(readFile(setupData() / "mac-app.json"), "app bytes");
  }
  // The initialisers run before the constructor body, so paths_ and runner are ready when
  // modelSwitch is built there. modelSwitch is declared after them and is therefore destroyed
  // first, as it is before the base's preferences and log.
  DictationPaths paths_ = paths();
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  std::unique_ptr<ModelSwitch> modelSwitch;
  int changes = 0;
  bool agree = false;
};

TEST(ModelSwitchTest, AFailedSwitchRestoresTheDocumentsByteForByte) {
  SwitchFixture f;
  f.modelSwitch->request("lite");
  ASSERT_TRUE(f.modelSwitch->running());
  ASSERT_FALSE(f.runner->commands.empty());
  f.rewriteDocuments();
  // The tool's reason arrives as a JSON line before the exit status does, so the line must be fed
  // first for the switch to know it when the run ends.
  f.runner->line(R"({"step":"env","status":"error","detail":"No space left on device"})");
  // Calls the stored handler in place. ScriptedRunner::finish would move it out first, which
  // leaves room for a next run's handler.
  f.runner->finished(1);
  EXPECT_FALSE(f.modelSwitch->running());
  EXPECT_TRUE(f.modelSwitch->failed());
  f.expectRestored();
  EXPECT_NE(f.logText().find("model-switch-failed"), std::string::npos);
}

// The tool writes the setup folder's document: an engine that reads another
// one (a developer config, or none) would never see the switch, so none starts.
TEST(ModelSwitchTest, ASwitchIsRefusedWhenTheEngineReadsAnotherConfiguration) {
  SwitchFixture f;
  for (const std::string& elsewhere : {(f.home.path() / "engine.json").string(), std::string()}) {
    SCOPED_TRACE(elsewhere);
    ModelSwitch::Hooks hooks;
    hooks.installedEdition = [] { return std::string("pro"); };
    hooks.makeRunner = [&f] { return f.runner; };
    // paths() adds the prefix, so the key reaches DictationPaths as VEMO_DICTATION_ENGINE_CONFIG.
    const DictationPaths paths = f.paths({{"ENGINE_CONFIG", elsewhere}});
    ModelSwitch modelSwitch(paths, f.preferences, *f.log, hooks);
    modelSwitch.request("lite");
    EXPECT_FALSE(modelSwitch.running());
    // Both passes share the fixture's runner, so an empty list also shows that the pass before
    // started no command.
    EXPECT_TRUE(f.runner->commands.empty());
    EXPECT_EQ(modelSwitch.message(), ModelSwitch::ownConfigRefusal);
    // A refusal sets the message but does not count as a failure, because nothing was begun that
    // could fail.
    EXPECT_FALSE(modelSwitch.failed());
  }
  // The control: the same runner and preferences with the default paths do start a switch, so the
  // refusals above came from the configuration path.
  f.modelSwitch->request("lite");
  EXPECT_TRUE(f.modelSwitch->running()) << "the setup folder's own document may be switched";
}

TEST(ModelSwitchTest, QuittingMidSwitchStopsTheToolAndRestores) {
  SwitchFixture f;
  f.modelSwitch->request("lite");
  f.rewriteDocuments();
  // The runner's finished handler is not called before this, so the restore cannot depend on the
  // tool reporting its exit.
  f.modelSwitch->restoreAtQuit();
  // A lower bound, because cancelling the tool more than once at quit is acceptable.
  EXPECT_GE(f.runner->cancels, 1);
  f.expectRestored();
}

TEST(ModelSwitchTest, TermsAreAskedOnceAndDecliningStartsNothing) {
  SwitchFixture f;
  f.modelSwitch->request("pro");
  EXPECT_FALSE(f.modelSwitch->running()) << "the installed edition";
  // Without the stored acceptance the next request has to call confirmLicence, which answers no as
  // long as agree is false.
  f.preferences.remove("licenceAccepted.lite");
  f.modelSwitch->request("lite");
  EXPECT_FALSE(f.modelSwitch->running());
  EXPECT_NE(f.logText().find("at=licence"), std::string::npos);
  f.agree = true;
  f.modelSwitch->request("lite");
  EXPECT_TRUE(f.modelSwitch->running());
  // The yes is stored under the edition's own key, which is why a later request for it need not
  // ask.
  EXPECT_TRUE(f.modelSwitch->licenceAccepted("lite"));
}

// What happened while the terms dialog showed decides: an agreement left
// over from before a switch started, or one for the edition a switch has
// since installed, starts nothing.
TEST(ModelSwitchTest, AnAgreedSwitchPassesTheChecksAgainWhenTheDialogCloses) {
  struct Case {
    const char* name;
    bool switchStartsMeanwhile;
    // What the installedEdition hook answers once the dialog has closed; "pro" means that nothing
    // changed.
    std::string installedAfter;
    bool starts;
  };
  const Case cases[] = {
      {"nothing changed", false, "pro", true},
      {"another switch started", true, "pro", false},
      {"the edition got installed", false, "lite", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchFixture f;
    f.preferences.remove("licenceAccepted.lite");
    std::string installed = "pro";
    int asked = 0;
    ModelSwitch::Hooks hooks;
    hooks.installedEdition = [&installed] { return installed; };
    hooks.makeRunner = [&f] { return f.runner; };
    // Looks through f.modelSwitch at call time, so it reports on the switch built below and sees a
    // run that the nested request started.
    hooks.refusal = [&f] {
      ModelChangeState state;
      state.switchRunning = f.modelSwitch->running();
      return ModelChangeRefusal::refusal(state);
    };
    hooks.confirmLicence = [&](const std::string&) {
      ++asked;
      // The dialog is modal, not the world: this is what ran meanwhile.
      if (c.switchStartsMeanwhile) {
        // Agreed in a first dialog that closed first.
        f.preferences.set("licenceAccepted.lite", true);
        // Runs inside the outer request, which is still waiting for its answer. The acceptance
        // stored just before lets this inner request start without asking; otherwise it would call
        // this same hook again, and so on without end.
        f.modelSwitch->request("lite");
      }
      installed = c.installedAfter;
      return true;
    };
    f.modelSwitch = std::make_unique<ModelSwitch>(f.paths_, f.preferences, *f.log, hooks);
    f.modelSwitch->request("lite");
    EXPECT_EQ(asked, 1) << "a second dialog";
    // In the second case the inner switch is the one running, so this check alone cannot tell
    // whether the outer request started another. The count of start lines below settles that.
    EXPECT_EQ(f.modelSwitch->running(), c.starts || c.switchStartsMeanwhile);
    const auto starts = [&] {
      std::size_t n = 0;
      // Each search resumes one character past the last hit, so every start line counts once. In
      // the second case the count must be 1: the inner request's start and none from the outer
      // one.
      for (std::size_t at = f.logText().find("model-switch-start"); at != std::string::npos;
           at = f.logText().find("model-switch-start", at + 1)) {
        ++n;
      }
      return n;
    };
    EXPECT_EQ(starts(), (c.starts || c.switchStartsMeanwhile) ? 1U : 0U);
    if (c.switchStartsMeanwhile) {
      // The outer request is the last to finish, so the message left is its refusal.
      EXPECT_EQ(f.modelSwitch->message(), "A model switch is already running.");
    }
  }
}

// The switch's success ends its flow inside the flow's own callback.
TEST(ModelSwitchTest, ASwitchThatSucceedsEndsItsFlowSafely) {
  ModelsFixture f;
  writeFile(f.setupData() / "engine.json", "{\"backend\": \"flex\"}\n");
  f.preferences.set("licenceAccepted.lite", true);
  auto runner = std::make_shared<ScriptedRunner>();
  ModelSwitch::Hooks hooks;
  hooks.installedEdition = [] { return std::string("pro"); };
  hooks.makeRunner = [runner] { return runner; };
  int reloads = 0;
  hooks.reloadModel = [&reloads](const std::string&) { ++reloads; };
  const DictationPaths paths = f.paths();
  ModelSwitch modelSwitch(paths, f.preferences, *f.log, hooks);
  modelSwitch.request("lite");
  // Each finish(0) may make the switch store a handler for its next command, so this steps through
  // the whole flow. The handler is held in a local of finish while it runs, so it stays alive even
  // when the flow that supplied it is dropped.
  runner->succeedAll();
  EXPECT_FALSE(modelSwitch.running());
  EXPECT_EQ(modelSwitch.message(), "Now using Tavrin Lite");
  // One reload for the whole flow, however many commands it took.
  EXPECT_EQ(reloads, 1);
}

// Punctuation stays as the user set it when its files are there; when they
// are gone the new edition comes without it, and the message says so.
TEST(ModelSwitchTest, PunctuationIsKeptOrTheUserIsToldItIsOff) {
  for (const bool filesOnDisk : {true, false}) {
    SCOPED_TRACE(filesOnDisk);
    ModelsFixture f;
    writeFile(f.setupData() / "engine.json", "{\"backend\": \"flex\"}\n");
    // The preference is on in both passes and the disk alone differs. Present means both the model
    // file and the environment's python.
    if (filesOnDisk) {
      writeFile(f.setupData() / "models/cadence/punct.bin", "p");
      writeFile(f.setupData() / "envs/punct/bin/python", "p");
    }
    f.preferences.set("licenceAccepted.lite", true);
    f.preferences.set("punctuationEnabled", true);
    auto runner = std::make_shared<ScriptedRunner>();
    ModelSwitch::Hooks hooks;
    hooks.installedEdition = [] { return std::string("pro"); };
    hooks.makeRunner = [runner] { return runner; };
    hooks.punctuationEnabled = [&f] { return f.preferences.boolOr("punctuationEnabled", false); };
    const DictationPaths paths = f.paths();
    ModelSwitch modelSwitch(paths, f.preferences, *f.log, hooks);
    modelSwitch.request("lite");
    runner->succeedAll();
    ASSERT_FALSE(modelSwitch.running());
    // filesOnDisk doubles as the expected value: true leaves the preference on, false means the
    // switch turned it off.
    EXPECT_EQ(f.preferences.boolOr("punctuationEnabled", false), filesOnDisk);
    EXPECT_EQ(modelSwitch.message(), filesOnDisk ? std::string("Now using Tavrin Lite")
                                                 : std::string("Now using Tavrin Lite. ") + ModelSwitch::punctuationOffNote);
  }
}

}  // namespace
}  // namespace tavrin
