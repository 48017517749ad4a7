// The models subsystem on the application's own road (the composition root)
// with the real setup runner and the stand-in setup tool beside the build: a
// Lite language pack is added and the worker starts again with it; an edition
// switch to Pro (on a machine said to be Apple silicon) succeeds; one whose
// tool fails, and one the application quits in the middle of, put the three
// documents back byte for byte; the punctuation add-on installs.
#include <gtest/gtest.h>

#include "controller/take_fixture.h"
#include "platform/ui/menu.h"
#include "platform/stand_in_machine.h"
#include "platform/ui/text_field.h"
#include "settings/settings_model_page.h"
#include "ui_kit/theme.h"
#include "setup/setup_process.h"
#include "support/program_layout.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Json;

class ModelsRoadTest : public TakeTest {
 public:
  fs::path setupData() const { return home_ / "setup-data"; }

  // The take's road on the build's own layout (its resources hold the
  // stand-in tool's repository). `engineConfig`: where the worker and the facts read the engine
  // document (none: the setup folder's, which the tool writes).
  void buildWithTool(const std::optional<fs::path>& engineConfig, bool realWorker) {
    ASSERT_TRUE(fs::exists(takeBuildDir() / "Resources/setup/vemovantle_setup.py")) << "build tavrin_setup_tool";
    system_.waitForNotifications();
    auto environment = installedEngine();
    environment["VEMO_DICTATION_SETUP_DATA"] = setupData().string();
    if (engineConfig) {
      environment["VEMO_DICTATION_ENGINE_CONFIG"] = engineConfig->string();
    } else {
      environment.erase("VEMO_DICTATION_ENGINE_CONFIG");
    }
    Dictation& d = make({"tavrin"}, programPaths(takeBuildDir(), home_.path(), environment));
    AssemblyOptions options;
    options.temporaryRoot = home_ / "tmp";
    assembly_ = assembleApplication(d, platform::Keyboard::shared(), options);
    controller_ = &d;
    capture_ = &assembly_->capture();
    failed_ = &assembly_->failedRecordings();
    confirmation_ = &assembly_->confirmation();
    delivery_ = &assembly_->delivery();
    engine_ = &assembly_->engine();
    session_ = &assembly_->session();
    if (!realWorker) engine_->useLineSink([](const Json&) { return true; }, home_ / "worker");
  }

  DictationModels& models() { return assembly_->models(); }

  // Log lines of one event that carries fields, as the log pads its component.
  std::size_t events(std::string component, const std::string& event) {
    component.resize(std::max<std::size_t>(9, component.size()), ' ');
    return linesWith(component + " " + event + " ").size();
  }

  // The Lite edition as the setup tool leaves it, with the user's settings beside it.
  void installLite() {
    writeFile(setupData() / "edition.json", "{\"edition\": \"lite\"}\n");
    writeFile(setupData() / "engine.json",
              "{\n  \"backend\": \"roveri-duzi\",\n  \"languages\": [\"ta\"],\n  \"mine\": 1\n}\n");
    writeFile(setupData() / "mac-app.json", "{\"kept\": true}\n");
    fs::permissions(setupData() / "engine.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
  std::map<std::string, std::string> documents() {
    std::map<std::string, std::string> found;
    for (const char* name : {"edition.json", "engine.json", "mac-app.json"}) {
      const fs::path file = setupData() / name;
      found[name] = fs::exists(file) ? readFile(file) : "(absent)";
    }
    return found;
  }

  ~ModelsRoadTest() override {
    if (assembly_) SetupProcess::cancelAllAndWait(8.0);
  }
};

platform::View* findView(platform::View& view, const std::string& identifier) {
  if (view.identifier() == identifier) return &view;
  for (const auto& child : view.subviews()) {
    if (auto* found = findView(*child, identifier)) return found;
  }
  return nullptr;
}

TEST_F(ModelsRoadTest, TheQuickControlsPopTheLanguagesAndTheGeneralPopUpIsRefilled) {
  build();
  std::shared_ptr<platform::Menu> shown;
  platform::Menu::setPopUpPresenter([&shown](platform::Menu& menu, platform::Point) {
    shown = menu.shared_from_this();
  });
  auto content = assembly_->quickControls().build();
  platform::View* row = findView(*content, "language");
  ASSERT_NE(row, nullptr);
  assembly_->quickControls().quickAction(row);
  platform::Menu::setPopUpPresenter(nullptr);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->numberOfItems(), 7u) << "Pro: the fixed table";
  EXPECT_EQ(shown->itemAt(0)->state(), platform::ControlState::on);
  ASSERT_EQ(shown->itemAt(1)->title(), "Tamil");
  EXPECT_TRUE(shown->performActionForItemAt(1));
  EXPECT_EQ(dictation().language(), "ta");

  dictation().perform("showSettings");
  auto* popup = assembly_->settings().window().registry().popup("language");
  ASSERT_NE(popup, nullptr);
  writeFile(home_ / "engine.json", R"({"backend": "roveri-duzi", "languages": ["ta", "bn"]})");
  models().refreshLanguagePopup();
  EXPECT_EQ(popup->itemTitles(), (std::vector<std::string>{"Auto-detect", "Tamil", "bn", "English"}));
  EXPECT_EQ(popup->titleOfSelectedItem(), "Tamil");
}

TEST_F(ModelsRoadTest, ALitePackIsAddedAndTheWorkerStartsAgainWithIt) {
  const fs::path engine = home_ / "engine.json";
  writeFile(engine, Json{{"backend", "roveri-duzi"},
                         {"languages", Json::array({"ta"})},
                         {"recognizer", "script"},
                         {"script", (home_ / "script.txt").string()}}
                        .dump());
  buildWithTool(engine, true);
  auto port = models().settingsPort();
  ASSERT_EQ(port.installedEdition(), "lite");
  engine_->startWorker();
  ASSERT_TRUE(pumpUntil([this] { return engine_->workerReady(); }, 60)) << dictation().statusLine.headline;
  ASSERT_EQ(events("worker", "spawn"), 1u);

  port.downloadLiteLanguage("hi");
  ASSERT_EQ(port.languageDownloading(), "hi");
  EXPECT_EQ(port.liteNote(), "Downloading Hindi…");
  ASSERT_TRUE(pumpUntil([&] { return !port.languageDownloading(); }, 60));
  EXPECT_EQ(port.liteNote(), "Hindi is ready. Pick it under General → Language.");
  EXPECT_TRUE(fs::exists(setupData() / "models/lite-packs/hi")) << "the tool fetched the pack";
  const Json written = Json::parse(readFile(engine));
  EXPECT_EQ(written["languages"], Json::array({"ta", "hi"}));
  EXPECT_EQ(written["recognizer"], "script") << "keys the application does not know are kept";
  std::vector<std::string> codes;
  for (const auto& choice : port.languageChoices()) codes.push_back(choice.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"auto", "ta", "hi", "en"}));
  EXPECT_EQ(events("model", "language-added"), 1u);
  EXPECT_EQ(events("model", "unload"), 1u) << "the old worker let go of its model";

  // 1.5 s later, under the warm policy, a new worker reads the new document.
  ASSERT_TRUE(pumpUntil([this] { return events("worker", "spawn") == 2 && engine_->workerReady(); }, 60));
  engine_->shutdownWorker();
  pumpUntil([this] { return !engine_->shuttingDown(); });
}

TEST_F(ModelsRoadTest, SwitchingToProOnAppleSiliconSucceedsAndAFailedSwitchRestoresTheDocuments) {
  machine_.architecture = "aarch64";
  installLite();
  buildWithTool(std::nullopt, false);
  dictation().preferences.set("licenceAccepted.pro", true);
  auto port = models().settingsPort();
  ASSERT_EQ(port.installedEdition(), "lite");
  const auto before = documents();

  // The tool fails writing the configuration: everything goes back.
  writeFile(setupData() / "setup-fault.json",
            R"({"config": {"mode": "fail", "detail": "[Errno 28] No space left on device"}})");
  port.requestModelSwitch("pro");
  ASSERT_TRUE(port.switchRunning()) << port.switchMessage();
  ASSERT_TRUE(pumpUntil([&] { return !port.switchRunning(); }, 120));
  EXPECT_TRUE(port.switchFailed());
  EXPECT_EQ(documents(), before);
  EXPECT_EQ(fs::status(setupData() / "engine.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(port.switchMessage().find("space"), std::string::npos) << port.switchMessage();
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't switch the model");

  // The open window's Model page shows the failure in the error colour, with Retry in its row.
  dictation().services.windows.showSettings();
  SettingsWindow& window = assembly_->settings().window();
  ASSERT_TRUE(window.selectPage("General"));
  auto view = [&window](const std::string& id) { return window.registry().view(id); };
  auto* label = dynamic_cast<platform::TextField*>(view(SettingsModelPage::switchLabelView));
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->textColor(), SettingsTheme::error());
  EXPECT_FALSE(view(SettingsModelPage::switchButtonRowView)->isHidden());
  EXPECT_FALSE(view(SettingsModelPage::switchRetryView)->isHidden());
  ASSERT_NE(view(SettingsModelPage::rowButtonView("pro")), nullptr);

  // Retry without the fault: Pro is installed.
  fs::remove(setupData() / "setup-fault.json");
  port.retryModelSwitch();
  ASSERT_TRUE(port.switchRunning());
  ASSERT_TRUE(pumpUntil([&] { return !port.switchRunning(); }, 120)) << port.switchMessage();
  EXPECT_FALSE(port.switchFailed()) << port.switchMessage();
  EXPECT_EQ(port.switchMessage(), "Now using Tavrin Pro");
  EXPECT_EQ(port.installedEdition(), "pro");
  EXPECT_EQ(dictation().statusLine.headline, "Ready");
  EXPECT_EQ(Json::parse(readFile(setupData() / "engine.json"))["mine"], 1) << "the tool keeps unknown keys";
  EXPECT_EQ(linesWith("model-switch-done to=pro ").size(), 1u);
  // The window is built afresh for Pro and shows its Model page: Pro is in use, Lite is the offer.
  SettingsWindow& rebuilt = assembly_->settings().window();
  EXPECT_EQ(rebuilt.selectedPage(), "Model");
  EXPECT_EQ(rebuilt.registry().view(SettingsModelPage::rowButtonView("pro")), nullptr);
  EXPECT_NE(rebuilt.registry().view(SettingsModelPage::rowButtonView("lite")), nullptr);
  auto* message = dynamic_cast<platform::TextField*>(rebuilt.registry().view(SettingsModelPage::switchLabelView));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->stringValue(), "Now using Tavrin Pro");
  EXPECT_EQ(message->textColor(), SettingsTheme::secondary());
  EXPECT_TRUE(rebuilt.registry().view(SettingsModelPage::switchButtonRowView)->isHidden());
}

TEST_F(ModelsRoadTest, QuittingInTheMiddleOfASwitchPutsThePreviousEditionBack) {
  machine_.architecture = "aarch64";
  installLite();
  // A slow download, so the quit finds the tool at work.
  writeFile(setupData() / "setup-fault.json", R"({"models": {"chunk_delay": 0.5}})");
  buildWithTool(std::nullopt, false);
  dictation().preferences.set("licenceAccepted.pro", true);
  const auto before = documents();
  auto port = models().settingsPort();
  port.requestModelSwitch("pro");
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(setupData() / "models/flex"); }, 60)) << port.switchMessage();
  // What the tool had written so far.
  writeFile(setupData() / "engine.json", "{\"backend\": \"flex\"}");
  fs::remove(setupData() / "mac-app.json");

  auto& termination = dictation().services.termination;
  std::optional<bool> toolRunningAtRestore;
  termination.restoreSwitch = [restore = termination.restoreSwitch, &toolRunningAtRestore] {
    toolRunningAtRestore = SetupProcess::anyBusy();
    restore();
  };
  dictation().applicationWillTerminate();
  EXPECT_EQ(toolRunningAtRestore, std::optional<bool>(false)) << "the tool ended before the documents went back";
  EXPECT_EQ(documents(), before);
  EXPECT_EQ(port.installedEdition(), "lite");
  EXPECT_TRUE(linesWith("model-switch-failed").empty()) << "a quit is not a failure";
}

TEST_F(ModelsRoadTest, ThePunctuationAddOnInstallsThroughTheTool) {
  installLite();
  buildWithTool(std::nullopt, false);
  auto port = models().settingsPort();
  ASSERT_FALSE(port.punctuationEnabled());
  port.togglePunctuation();
  ASSERT_TRUE(port.punctuationInstalling()) << port.punctuationNote();
  ASSERT_TRUE(pumpUntil([&] { return !port.punctuationInstalling(); }, 120));
  EXPECT_FALSE(port.punctuationFailed()) << port.punctuationNote();
  EXPECT_TRUE(port.punctuationEnabled());
  EXPECT_TRUE(models().punctuation().onDisk());
  EXPECT_TRUE(models().punctuation().engineConfigHasPunctuation());
  EXPECT_EQ(port.installedEdition(), "lite") << "the installed edition was reinstalled";
  EXPECT_EQ(linesWith("punctuation-addon-done edition=lite").size(), 1u);
  // Off again only flips the preference.
  port.togglePunctuation();
  EXPECT_FALSE(port.punctuationInstalling());
  EXPECT_FALSE(port.punctuationEnabled());
}

}  // namespace
}  // namespace tavrin::testing
