/*
 * Runs a diagnostics export with recording hooks in place of the interface, then checks how the
 * Desktop folder is chosen. An export call switches the exporting state on and leaves its work in
 * the fixture's queue, and drain runs that work on the test's own thread. Work meant for the main
 * thread is called inline, so the alert, the reveal and the state change have happened by the time
 * drain returns. Log checks flush the log before reading its file. The folder tests need no
 * fixture, since they call static functions with a temporary home.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/diagnostics_exporter.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The hooks capture this fixture's address, so it must stay in place and outlive the exporter;
// declaring it before the exporter gives that order. Inside it, dir precedes log so that the log
// is destroyed before its folder.
struct ExporterFixture {
  testing::TempDir dir;
  DiagnosticsLog log{dir / "Logs", true, DiagnosticLevel::info};
  std::vector<std::function<void()>> background;
  std::vector<std::string> alerts;
  std::vector<fs::path> revealed;
  std::vector<bool> exportingStates;
  // Returned by the alert hook. With 0, the alert after a successful export leads to the zip being
  // revealed.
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
    // The front item is moved out and erased before it runs, because the work may push more items,
    // and a reallocation would otherwise move the function during its own call. Items queued along
    // the way run too.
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
  // One true and one false: the ignored second call reports no state change of its own.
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
  // The second search starts one character past the first match, so finding nothing there means a
  // single start line.
  EXPECT_EQ(text.find("export-start", text.find("export-start") + 1), std::string::npos) << "one export only";
}

TEST(DiagnosticsExporter, FailureIsLoggedAndShown) {
  ExporterFixture f;
  auto hooks = f.hooks(std::nullopt);
  // Puts a certain failure in place of the archive step, so the error path runs without a full
  // disk. The error's text must reach both the alert and the log.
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
  fs::create_directories(home / "Schreibtisch");
  fs::create_directories(home / "desk");
  // $HOME is expanded to the home passed in, not to the HOME of the process running the test.
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("$HOME/Schreibtisch", home.path()), home / "Schreibtisch");
  EXPECT_EQ(DiagnosticsExporter::desktopFolder((home / "desk").string(), home.path()), home / "desk");
  // A relative path is refused, and the search falls back to the existing Desktop under home.
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("relative", home.path()), home / "Desktop");
  // A folder that is not there is passed over, not handed on.
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("/nonexistent/desk", home.path()), home / "Desktop");
}

// A renamed Desktop is found in user-dirs.dirs, after the session's own value.
TEST(DiagnosticsExporter, DesktopFolderFromUserDirsAfterTheEnvironment) {
  testing::TempDir home;
  // No folder named Desktop is made in this home, so a result can come only from the session value
  // or the file, never from the fallback.
  fs::create_directories(home / "Bureau");
  fs::create_directories(home / "Schreibtisch");
  const fs::path dirs = home / "user-dirs.dirs";
  std::ofstream(dirs) << "# written by xdg-user-dirs-update\n"
                         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                         "  XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
  EXPECT_EQ(DiagnosticsExporter::desktopFolder(std::nullopt, home.path(), dirs), home / "Bureau");
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("$HOME/Schreibtisch", home.path(), dirs), home / "Schreibtisch");
  // The session's folder does not exist, so the file is asked next and gives Bureau.
  EXPECT_EQ(DiagnosticsExporter::desktopFolder("$HOME/Gone", home.path(), dirs), home / "Bureau");
  EXPECT_EQ(DiagnosticsExporter::desktopFolder(std::nullopt, home.path(), home / "missing.dirs"), std::nullopt);

  // The parser returns the text with $HOME unexpanded. It undoes an escaped quote, skips commented
  // lines, refuses a value with no opening or closing quote, and lets the last of two assignments
  // win.
  const std::pair<std::string, std::optional<std::string>> texts[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n", "$HOME/Desk top"},
      {"XDG_DESKTOP_DIR=\"/srv/a\\\"b\"\n", "/srv/a\"b"},
      {"#XDG_DESKTOP_DIR=\"$HOME/x\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/unquoted\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "$HOME/b"},
      {"XDG_DESKTOP_DIR=\"$HOME/open\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : texts) EXPECT_EQ(DiagnosticsExporter::userDirsDesktop(text), value) << text;

  // The Desktop switched off (home itself) counts as none.
  std::ofstream(dirs) << "XDG_DESKTOP_DIR=\"$HOME/\"\n";
  // Bureau still exists, but the rewritten file no longer names it.
  EXPECT_EQ(DiagnosticsExporter::desktopFolder(std::nullopt, home.path(), dirs), std::nullopt);
}

}  // namespace
}  // namespace tavrin
