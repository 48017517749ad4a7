// The Lite language download and the AI add-on against a fake setup-tool runner.
#include "models/ai_add_on.h"
#include "models/dictation_models.h"
#include "models/lite_language_download.h"

#include <gtest/gtest.h>

#include "models_fixture.h"
#include "setup/setup_process_runner.h"

namespace tavrin {
namespace {

using platform::Json;
using testing::ModelsFixture;
using testing::readFile;
using testing::writeFile;

// Starts no process. It keeps the arguments and both handlers of the latest run, and the test then
// plays the tool by calling line and finished itself, in whatever order the case needs.
class FakeRunner final : public SetupProcessRunner {
 public:
  bool run(const std::string&, const std::vector<std::string>& arguments, const std::map<std::string, std::string>&,
           const std::string&, LineHandler line, FinishedHandler finished) override {
    ++runs;
    // The parameters hide the fields of the same name, hence this->. A later run overwrites what
    // an earlier one left.
    this->arguments = arguments;
    this->line = std::move(line);
    this->finished = std::move(finished);
    return starts;
  }
  void cancel() override {}
  std::string argumentAfter(const std::string& flag) const {
    // Stops one short of the end, so a flag in last place has no value and gives "", the same as a
    // missing flag. Writing i + 1 on the left avoids the wrap of size() - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
      if (arguments[i] == flag) return arguments[i + 1];
    }
    return "";
  }
  int runs = 0;
  bool starts = true;
  std::vector<std::string> arguments;
  LineHandler line;
  FinishedHandler finished;
};

// Member order matters: paths_, facts, languages and runner are used to build download, so they
// must come before it. The constructor body writes the files after all members exist, so the tests
// also rely on the download reading them at start, not when it is built.
struct LiteFixture : ModelsFixture {
  LiteFixture() {
    writeEngine(R"({"backend":"roveri-duzi","languages":["ta","hi"],"keep":1})");
    // The catalogue knows bn and ta only. hi is installed without being listed, and xx is neither.
    writeFile(repo() / "engine/roveri-duzi-manifest.json",
              Json{{"languages", {{"bn", {{"name", "Bengali"}}}, {"ta", {{"name", "Tamil"}}}}}}.dump());
  }
  DictationPaths paths_ = paths();
  EngineFacts facts{paths_, preferences, {}};
  LanguageChoices languages{paths_, facts};
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::optional<std::string> refusal;
  int added = 0;
  // The hooks capture this and read refusal at call time, so a test can set or clear it between
  // starts. For the same reason the fixture must not be copied or moved.
  LiteLanguageDownload download{paths_, facts, languages, *log, false, runner,
                                {[this] { return refusal; }, [] {}, [this] { ++added; }}};
};

TEST(LiteLanguageDownloadTest, DownloadsAddTheLanguageAfterTheToolSucceeds) {
  LiteFixture f;
  EXPECT_FALSE(f.download.start("xx")) << "not in the catalogue";
  ASSERT_TRUE(f.download.start("bn"));
  // The tool gets the full list, with the installed languages first and the new one at the end,
  // not just the addition.
  EXPECT_EQ(f.runner->argumentAfter("--lite-languages"), "ta,hi,bn");
  EXPECT_EQ(f.runner->argumentAfter("--edition"), "lite");
  EXPECT_EQ(f.download.note(), "Downloading Bengali…");
  // The first run is still open because finished has not been called.
  EXPECT_FALSE(f.download.start("bn")) << "one at a time";
  // An error line alone does not fail the download; the exit status decides.
  f.runner->line(R"({"step":"models","status":"error","detail":"flaky"})");
  f.runner->finished(0);
  EXPECT_EQ(f.added, 1);
  EXPECT_EQ(f.download.note(), "Bengali is ready. Pick it under General → Language.");
  const auto document = platform::parseJsonObject(readFile(f.engineJson()));
  // The runner writes nothing, so this change to engine.json comes from the download itself. It
  // updates the list and keeps unrelated keys such as "keep".
  EXPECT_EQ((*document)["languages"], Json::array({"ta", "hi", "bn"}));
  EXPECT_EQ((*document)["keep"], 1);
}

// Three ways to fail in turn: refused before the tool runs, a non-zero exit, and a tool that does
// not start. The file is compared byte for byte after the first two.
TEST(LiteLanguageDownloadTest, AFailedOrRefusedDownloadLeavesTheDocument) {
  LiteFixture f;
  const std::string before = readFile(f.engineJson());
  f.refusal = "A model switch is already running.";
  EXPECT_FALSE(f.download.start("bn"));
  EXPECT_EQ(f.runner->runs, 0) << "refused while another run may write engine.json";
  EXPECT_EQ(f.download.note(), "A model switch is already running.");
  f.refusal.reset();
  ASSERT_TRUE(f.download.start("bn"));
  // The detail goes to the log, while the user sees a fixed sentence.
  f.runner->line(R"({"step":"models","status":"error","detail":"no network"})");
  f.runner->finished(1);
  EXPECT_EQ(f.download.note(), "Couldn't download Bengali. Check the internet and try again.");
  EXPECT_EQ(readFile(f.engineJson()), before);
  EXPECT_NE(f.logText().find("detail=\"no network\""), std::string::npos);
  // When run returns false, finished is never called, so start itself must clear the downloading
  // state. Otherwise every later start would be refused as a second one.
  f.runner->starts = false;
  EXPECT_FALSE(f.download.start("bn"));
  EXPECT_EQ(f.download.note(), "Couldn't start the download. Try again.");
  EXPECT_FALSE(f.download.downloading());
}

TEST(AIAddOnTest, InstallLinesGiveTheNoteAndTheBar) {
  struct Case {
    std::string line;
    std::optional<std::string> note;
    std::optional<double> percent;
  };
  // Only the model step moves the bar. Its 41.6 is rounded to 42% in the note but kept exact in
  // progress. The runtime step shows 100% in its note and still leaves the bar empty, and a line
  // from another step or one that is not JSON gives neither.
  const Case cases[] = {
      {R"({"step":"gemma.model","status":"progress","pct":41.6,"detail":"1 of 3 GB"})",
       "Step 2 of 2 · Downloading the AI… 42% · 1 of 3 GB. You can keep using Tavrin.", 41.6},
      {R"({"step":"gemma.server","status":"progress","pct":50})", "Step 2 of 2 · Starting the download…",
       std::nullopt},
      {R"({"step":"gemma.runtime","status":"ok","pct":100})", "Step 1 of 2 · Getting the AI ready… 100%",
       std::nullopt},
      {R"({"step":"models","status":"progress","pct":3})", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so no percent or detail carries over from the row before.
    AIAddOn::Progress progress;
    std::string detail;
    EXPECT_EQ(AIAddOn::installNote(c.line, progress, detail), c.note) << c.line;
    EXPECT_EQ(progress.percent, c.percent) << c.line;
  }
}

TEST(AIAddOnTest, InstallSucceedsOnlyWhenTheToolConfiguredTheModel) {
  ModelsFixture f;
  f.writeEngine(R"({"backend":"flex"})");
  const auto paths = f.paths();
  auto runner = std::make_shared<FakeRunner>();
  int added = 0;
  int removed = 0;
  // One runner fills both slots, so runner->finished belongs to whichever run started last.
  AIAddOn ai(paths, *f.log, false, runner, runner,
             {[] { return std::nullopt; }, [] {}, [&] { ++added; }, [&] { ++removed; }});
  ai.download();
  EXPECT_EQ(runner->argumentAfter("--action"), "install");
  EXPECT_EQ(ai.buttonTitle(), "Downloading…");
  runner->finished(0);
  EXPECT_EQ(added, 0) << "status 0 without a gemma object is a failure";
  EXPECT_EQ(ai.note(), "Couldn't download the AI. Check the internet and try again.");
  ai.download();
  // Plays the tool's own write to engine.json. It must come before finished, since the success
  // check looks for the gemma object when the tool ends.
  f.writeEngine(R"({"backend":"flex","gemma":{"endpoint":"http://127.0.0.1:8123","managed":true,"runtime":"/r"}})");
  runner->finished(0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(ai.buttonTitle(), "Turn off");
  ai.turnOff();
  // The removal is played the same way: the gemma object goes first, then the tool ends.
  f.writeEngine(R"({"backend":"flex"})");
  runner->finished(0);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(ai.info(), (AIStatus{false, true, true}));
  EXPECT_EQ(ai.buttonTitle(), "Turn on");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(ModelReloadTest, AnUnloadRefusedDuringATakeWaitsForItsEnd) {
  testing::ModelsFixture f;
  const auto paths = f.paths();
  bool takeRuns = true;
  std::vector<std::string> unloads;
  int starts = 0;
  DictationModels::Hooks hooks;
  // Returning false means the unload was refused, and the reason must then be kept for a retry.
  hooks.performUnload = [&](const std::string& reason) {
    if (takeRuns) return false;
    unloads.push_back(reason);
    return true;
  };
  hooks.startWorkerIfNone = [&](bool) { ++starts; };
  DictationModels models({paths, f.preferences, *f.log, {"tavrin"}, false, {}}, hooks, nullptr, nullptr);
  // Tries the unload at once; the refusal leaves the reason pending.
  models.reloadModel("language-added");
  EXPECT_EQ(models.pendingReload(), std::optional<std::string>("language-added"));
  models.retryPendingReload();
  EXPECT_TRUE(unloads.empty()) << "still in the take";
  takeRuns = false;
  models.retryPendingReload();
  EXPECT_EQ(unloads, std::vector<std::string>{"language-added"});
  EXPECT_FALSE(models.pendingReload());
  // No after hook is set here, so the worker start is not held back and has already happened.
  EXPECT_EQ(starts, 1);
  // The successful retry cleared the pending reason, so this one finds nothing to do.
  models.retryPendingReload();
  EXPECT_EQ(unloads.size(), 1u) << "once";
}

// The worker starts a little after the reload; by then the application may have
// torn the models down, and the start must find them gone rather than use them.
TEST(ModelReloadTest, TheDelayedWorkerStartDoesNothingOnceTheModelsAreGone) {
  struct Case {
    const char* name;
    bool modelsGone;
    int starts;
  };
  // The first row proves that the delayed work does start a worker; without it, the zero in the
  // second row would prove nothing.
  for (const Case& c : {Case{"models alive", false, 1}, Case{"models gone", true, 0}}) {
    SCOPED_TRACE(c.name);
    testing::ModelsFixture f;
    const auto paths = f.paths();
    std::vector<std::function<void()>> later;
    int starts = 0;
    bool takeRuns = true;
    DictationModels::Hooks hooks;
    hooks.performUnload = [&takeRuns](const std::string&) { return !takeRuns; };
    hooks.startWorkerIfNone = [&starts](bool) { ++starts; };
    // Holds the work back instead of timing it, so the test chooses whether the models still exist
    // when it runs.
    hooks.after = [&later](double, std::function<void()> work) { later.push_back(std::move(work)); };
    auto models = std::make_unique<DictationModels>(
        DictationModels::Context{paths, f.preferences, *f.log, {"tavrin"}, false, {}}, hooks, nullptr, nullptr);
    models->reloadModel("language-added");  // waits for the take
    takeRuns = false;
    models->retryPendingReload();
    ASSERT_EQ(later.size(), 1u) << "the start waits";
    EXPECT_EQ(starts, 0);
    // The work outlives the models here. It must notice that by itself, since nothing removes it
    // from the list.
    if (c.modelsGone) models.reset();
    for (const auto& work : later) work();
    EXPECT_EQ(starts, c.starts);
  }
}

}  // namespace
}  // namespace tavrin
