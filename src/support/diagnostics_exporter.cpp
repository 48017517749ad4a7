#include "support/diagnostics_exporter.h"

#include <sys/stat.h>

#include "foundation/process_constants.h"
#include "platform/system_words.h"

namespace tavrin {

namespace fs = std::filesystem;

DiagnosticsExporter::DiagnosticsExporter(DiagnosticsExporterHooks hooks, DiagnosticsLog& log)
    : hooks_(std::move(hooks)), log_(log) {}

DiagnosticsExporter::~DiagnosticsExporter() = default;

std::optional<fs::path> DiagnosticsExporter::desktopFolder(const std::optional<std::string>& xdgDesktopDir,
                                                           const fs::path& home) {
  if (xdgDesktopDir && !xdgDesktopDir->empty()) {
    std::string value = *xdgDesktopDir;
    if (value.starts_with("$HOME")) value = home.string() + value.substr(5);
    fs::path folder(value);
    if (folder.is_absolute()) return folder;
  }
  std::error_code error;
  fs::path fallback = home / "Desktop";
  if (fs::is_directory(fallback, error)) return fallback;
  return std::nullopt;
}

void DiagnosticsExporter::exportDiagnostics() {
  if ((hooks_.previewOnly && hooks_.previewOnly()) || exporting_) return;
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
  auto runOnMain = hooks_.runOnMain;
  auto runInBackground = hooks_.runInBackground;
  std::string readme = hooks_.readme.empty() ? processConstants().diagnosticsReadme : hooks_.readme;
  DiagnosticsLog& log = log_;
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
      auto outcome = std::make_shared<DiagnosticsExport::Outcome>(
          DiagnosticsExport::run(desktop, logFolder, name, inputs, builder));
      runOnMain([finishOnMain, outcome]() mutable { finishOnMain(std::move(*outcome)); });
    });
  });
}

void DiagnosticsExporter::finish(DiagnosticsExport::Outcome outcome) {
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
  std::int64_t bytes = ::stat(zip.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
  log_.log(DiagnosticLevel::info, "diagnostics", "export",
           {{"ok", DiagnosticValue::b(true)},
            {"bytes", DiagnosticValue::i(bytes)},
            {"location", DiagnosticValue::s(outcome.fallback ? "logs-folder" : "desktop")}});
  if (!hooks_.showAlert) return;
  int chosen = hooks_.showAlert("Diagnostics exported", DiagnosticsExport::successText(zip, outcome.fallback),
                                {platform::SystemWords::say("Reveal in Finder"), "OK"});
  if (chosen == 0 && hooks_.reveal) hooks_.reveal(zip);
}

}  // namespace tavrin
