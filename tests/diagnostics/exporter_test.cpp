#include <gtest/gtest.h>

#include "support/diagnostics_exporter.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

struct ExporterFixture {
  testing::TempDir dir;
  DiagnosticsLog log{dir / "Logs", true, DiagnosticLevel::info};
  std::vector<std::function<void()>> background;
  std::vector<std::string> alerts;
  std::vector<fs::path> revealed;
  std::vector<bool> exportingStates;
  int answer = 0;

  DiagnosticsExporterHooks hooks(std::optional<fs::path> desktop) {
    DiagnosticsExporterHooks h;
    h.previewOnly = [] { return false; };
    h.exportingChanged = [this](bool on) { exportingStates.push_back(on); };
    h.systemLines = [] { return std::vector<std::string>{"Tavrin system facts"}; };
    h.settingsText = [] { return std::string("settings\n"); };
    h.liveMemoryLines = [] { return std::vector<std::string>{"", "# memory"}; };
    h.dataFolder = [this] { return dir / "data"; };
    h.desktopFolder = std::move(desktop);
    h.now = [] { return std::time_t(1'800'000'000); };
    h.runInBackground = [this](std::function<void()> work) { background.push_back(std::move(work)); };
    h.runOnMain = [](std::function<void()> work) { work(); };
    h.showAlert = [this](const std::string& message, const std::string& text, const std::vector<std::string>& buttons) {
      alerts.push_back(message + "|" + text + "|" + std::to_string(buttons.size()));
      return answer;
    };
    h.reveal = [this](const fs::path& zip) { revealed.push_back(zip); };
    h.readme = "readme";
    return h;
  }
  void drain() {
    while (!background.empty()) {
      auto work = std::move(background.front());
      background.erase(background.begin());
      work();
    }
  }
  std::string logText() {
    log.flushSync();
    return testing::readFile(dir / "Logs" / "vemovantle.log");
  }
};

TEST(DiagnosticsExporter, ExportsToTheDesktopOnceAndOffersToReveal) {
  ExporterFixture f;
  fs::create_directories(f.dir / "Desktop");
  DiagnosticsExporter exporter(f.hooks(f.dir / "Desktop"), f.log);
  exporter.exportDiagnostics();
  f.log.flushSync();
  exporter.exportDiagnostics();  // ignored while the first runs
  EXPECT_TRUE(exporter.exporting());
  f.drain();
  EXPECT_FALSE(exporter.exporting());
  EXPECT_EQ(f.exportingStates, (std::vector<bool>{true, false}));
  ASSERT_EQ(f.alerts.size(), 1u);
  EXPECT_TRUE(f.alerts[0].starts_with("Diagnostics exported|" + (f.dir / "Desktop").string() + "/Tavrin-diagnostics-"));
  EXPECT_EQ(f.alerts[0].find("Logs folder"), std::string::npos);
  ASSERT_EQ(f.revealed.size(), 1u);
  EXPECT_TRUE(fs::exists(f.revealed[0]));
  std::string text = f.logText();
  EXPECT_NE(text.find("diagnostics export-start"), std::string::npos);
  EXPECT_NE(text.find("diagnostics export ok=true bytes="), std::string::npos);
  EXPECT_NE(text.find("location=desktop"), std::string::npos);
  EXPECT_EQ(text.find("export-start", text.find("export-start") + 1), std::string::npos) << "one export only";
}

TEST(DiagnosticsExporter, FailureIsLoggedAndShown) {
  ExporterFixture f;
  auto hooks = f.hooks(std::nullopt);
  hooks.builder = [](const DiagnosticsArchiveInputs&, const fs::path&) -> platform::Result<bool> {
    return platform::Error{"VemoTextRules", 1, "disk full"};
  };
  DiagnosticsExporter exporter(std::move(hooks), f.log);
  exporter.exportDiagnostics();
  f.log.flushSync();
  f.drain();
  ASSERT_EQ(f.alerts.size(), 1u);
  EXPECT_EQ(f.alerts[0], "Diagnostics export failed|disk full|1");
  EXPECT_NE(f.logText().find("ERROR diagnostics export ok=false error=\"disk full\""), std::string::npos);
  EXPECT_FALSE(exporter.exporting());
}

TEST(DiagnosticsExporter, DesktopFolderFromTheEnvironmentOrHome) {
  testing::TempDir home;
  EXPECT_EQ(DiagnosticsExporter::desktopFolder(std::nullopt, home.path()), std::nullopt);
  fs::create_directories(home / "Desktop");
  EXPECT_EQ(DiagnosticsExporter::desktopFolder(std::nullopt, home.path()), home / "Desktop");
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("$HOME/Schreibtisch", home.path()), home / "Schreibtisch");
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("/srv/desk", home.path()), fs::path("/srv/desk"));
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("relative", home.path()), home / "Desktop");
}

}  // namespace
}  // namespace tavrin
