// DiagnosticsExporter: the user's "Export diagnostics" action. Takes the
// texts on the main thread, flushes the log, builds the bundle on a
// background queue (Desktop first, then the log folder), and back on the main
// thread logs the outcome and shows the alert, offering to reveal the zip.
// One export at a time: a request while one runs is ignored. Reaches the
// controller only through its hooks. Main thread, except the build.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "support/diagnostics_export.h"

namespace tavrin {

struct DiagnosticsExporterHooks {
  std::function<bool()> previewOnly;
  // Tells the controller the export started or ended (it re-applies its idle status).
  std::function<void(bool exporting)> exportingChanged;
  std::function<std::vector<std::string>()> systemLines;  // main thread
  std::function<std::string()> settingsText;              // main thread
  std::function<std::vector<std::string>()> liveMemoryLines;  // background
  std::function<std::filesystem::path()> dataFolder;
  std::optional<std::filesystem::path> desktopFolder;
  std::function<std::time_t()> now;
  // Runs work on a background queue, and back on the main queue.
  std::function<void(std::function<void()>)> runInBackground;
  std::function<void(std::function<void()>)> runOnMain;
  // Shows the alert: message, informative text, buttons; the index chosen.
  std::function<int(const std::string& message, const std::string& text, const std::vector<std::string>& buttons)>
      showAlert;
  std::function<void(const std::filesystem::path&)> reveal;
  DiagnosticsExport::Builder builder;  // empty: the real builder
  std::string readme;
};

class DiagnosticsExporter {
 public:
  DiagnosticsExporter(DiagnosticsExporterHooks hooks, DiagnosticsLog& log);
  ~DiagnosticsExporter();
  DiagnosticsExporter(const DiagnosticsExporter&) = delete;
  DiagnosticsExporter& operator=(const DiagnosticsExporter&) = delete;

  void exportDiagnostics();
  bool exporting() const { return exporting_; }

  // The Desktop, as xdg-user-dirs finds it: XDG_DESKTOP_DIR from the session,
  // else the one in `userDirsFile` (user-dirs.dirs), else ~/Desktop; "$HOME"
  // expanded, and the first that is a folder wins; none when none is.
  static std::optional<std::filesystem::path> desktopFolder(const std::optional<std::string>& xdgDesktopDir,
                                                            const std::filesystem::path& home,
                                                            const std::filesystem::path& userDirsFile = {});
  // The XDG_DESKTOP_DIR value of a user-dirs.dirs text (quotes and escapes
  // undone), or none.
  static std::optional<std::string> userDirsDesktop(const std::string& text);

 private:
  void finish(DiagnosticsExport::Outcome outcome);

  DiagnosticsExporterHooks hooks_;
  DiagnosticsLog& log_;
  bool exporting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
