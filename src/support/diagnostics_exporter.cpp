/*
 * Runs one diagnostics export from request to alert, and finds the Desktop folder it may use. The
 * request collects its texts on the calling thread, then passes through a log flush, a background
 * build and a return to the main thread, where finish reports. The exporting flag is set at the
 * start and cleared in finish, so it spans the whole chain. The background work uses copies and
 * the log, which must outlive it; the exporter itself may go earlier.
 */
#include "support/diagnostics_exporter.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "foundation/process_constants.h"
#include "platform/system_words.h"

namespace tavrin {

namespace fs = std::filesystem;

DiagnosticsExporter::DiagnosticsExporter(DiagnosticsExporterHooks hooks, DiagnosticsLog& log)
    : hooks_(std::move(hooks)), log_(log) {}

// Destruction expires alive_, so an export still running goes on building but reports nothing.
DiagnosticsExporter::~DiagnosticsExporter() = default;

namespace {

// "$HOME/…" or an absolute path, as user-dirs.dirs and the session write it;
// home itself means the folder is switched off.
std::optional<fs::path> resolvedFolder(std::string value, const fs::path& home) {
  // With home "/home/a", "$HOME/Desktop" becomes "/home/a/Desktop": the first five characters are
  // replaced.
  if (value.starts_with("$HOME")) value = home.string() + value.substr(5);
  fs::path folder = fs::path(value).lexically_normal();
  // Normalising keeps a trailing slash, so "/home/a/" differs from "/home/a" and home is compared
  // in both forms.
  if (!folder.is_absolute() || folder == home.lexically_normal() || folder == (home / "").lexically_normal()) {
    return std::nullopt;
  }
  return folder;
}

bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::optional<std::string> DiagnosticsExporter::userDirsDesktop(const std::string& text) {
  std::optional<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    constexpr std::string_view key = "XDG_DESKTOP_DIR=";
    if (line.compare(start, key.size(), key) != 0) continue;
    std::string_view rest = std::string_view(line).substr(start + key.size());
    if (rest.empty() || rest.front() != '"') continue;
    std::string value;
    bool closed = false;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      // A backslash makes the next character literal, so an escaped quote does not end the value.
      // A value without a closing quote is dropped.
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (closed) found = value;  // the last line wins, as the shell reads it
  }
  return found;
}

std::optional<fs::path> DiagnosticsExporter::desktopFolder(const std::optional<std::string>& xdgDesktopDir,
                                                           const fs::path& home, const fs::path& userDirsFile) {
  std::vector<fs::path> candidates;
  if (xdgDesktopDir && !xdgDesktopDir->empty()) {
    if (auto folder = resolvedFolder(*xdgDesktopDir, home)) candidates.push_back(*folder);
  }
  if (!userDirsFile.empty()) {
    std::ifstream file(userDirsFile);
    std::stringstream text;
    // A file that cannot be opened leaves the text empty, which yields no value, and the search
    // goes on to ~/Desktop.
    if (file) text << file.rdbuf();
    if (auto value = userDirsDesktop(text.str())) {
      if (auto folder = resolvedFolder(*value, home)) candidates.push_back(*folder);
    }
  }
  candidates.push_back(home / "Desktop");
  // A named folder that is not there is passed over, never created.
  for (const auto& folder : candidates) {
    if (isFolder(folder)) return folder;
  }
  return std::nullopt;
}

void DiagnosticsExporter::exportDiagnostics() {
  if ((hooks_.previewOnly && hooks_.previewOnly()) || exporting_) return;
  // Set before the hooks below run, so a request made from inside one of them is ignored.
  exporting_ = true;
  if (hooks_.exportingChanged) hooks_.exportingChanged(true);
  const std::string name = DiagnosticsExport::bundleName(hooks_.now ? hooks_.now() : std::time(nullptr));
  std::vector<std::string> lines = hooks_.systemLines ? hooks_.systemLines() : std::vector<std::string>{};
  std::string settings = hooks_.settingsText ? hooks_.settingsText() : std::string();
  fs::path data = hooks_.dataFolder ? hooks_.dataFolder() : fs::path();
  log_.log(DiagnosticLevel::info, "diagnostics", "export-start");
  // The background part holds copies of what it needs, never the exporter itself.
  std::weak_ptr<bool> alive = alive_;
  auto liveMemory = hooks_.liveMemoryLines;
  auto desktop = hooks_.desktopFolder;
  auto builder = hooks_.builder ? hooks_.builder : DiagnosticsExport::Builder(DiagnosticsArchive::build);
  // Unlike the optional hooks, runOnMain and runInBackground are called without a check, so both
  // must be set.
  auto runOnMain = hooks_.runOnMain;
  auto runInBackground = hooks_.runInBackground;
  std::string readme = hooks_.readme.empty() ? processConstants().diagnosticsReadme : hooks_.readme;
  DiagnosticsLog& log = log_;
  // The check and finish run in one go on the main thread, so an exporter destroyed on that thread
  // cannot vanish between them.
  auto finishOnMain = [this, alive](DiagnosticsExport::Outcome outcome) {
    if (!alive.expired()) finish(std::move(outcome));
  };
  log_.flush([=, &log]() mutable {
    std::vector<fs::path> logFiles = log.logFiles();
    fs::path logFolder = log.directory();
    runInBackground([=]() mutable {
      if (liveMemory) {
        for (auto& line : liveMemory()) lines.push_back(std::move(line));
      }
      std::string system;
      for (const auto& line : lines) system += line + "\n";
      DiagnosticsArchiveInputs inputs{logFiles, data, system, settings, readme};
      // std::function needs a copyable callable; the shared pointer lets copies of the lambda
      // share one Outcome, which is then moved out on the main thread.
      auto outcome = std::make_shared<DiagnosticsExport::Outcome>(
          DiagnosticsExport::run(desktop, logFolder, name, inputs, builder));
      runOnMain([finishOnMain, outcome]() mutable { finishOnMain(std::move(*outcome)); });
    });
  });
}

void DiagnosticsExporter::finish(DiagnosticsExport::Outcome outcome) {
  // Cleared before the alert is shown, so the controller already knows of the end while the user
  // decides.
  exporting_ = false;
  if (hooks_.exportingChanged) hooks_.exportingChanged(false);
  if (!outcome.zip) {
    const std::string& reason = outcome.zip.error().message;
    log_.log(DiagnosticLevel::error, "diagnostics", "export",
             {{"ok", DiagnosticValue::b(false)}, {"error", DiagnosticValue::s(reason)}});
    if (hooks_.showAlert) hooks_.showAlert("Diagnostics export failed", reason, {"OK"});
    return;
  }
  const fs::path& zip = *outcome.zip;
  struct stat info {};
  // A failed stat only makes the logged size 0; the export still counts as done.
  std::int64_t bytes = ::stat(zip.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
  log_.log(DiagnosticLevel::info, "diagnostics", "export",
           {{"ok", DiagnosticValue::b(true)},
            {"bytes", DiagnosticValue::i(bytes)},
            {"location", DiagnosticValue::s(outcome.fallback ? "logs-folder" : "desktop")}});
  if (!hooks_.showAlert) return;
  int chosen = hooks_.showAlert("Diagnostics exported", DiagnosticsExport::successText(zip, outcome.fallback, outcome.noDesktop),
                                {platform::SystemWords::say("Reveal in Finder"), "OK"});
  // Index 0 is the reveal button, which stands first in the list above.
  if (chosen == 0 && hooks_.reveal) hooks_.reveal(zip);
}

}  // namespace tavrin
