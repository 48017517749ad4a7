// DiagnosticsExport: one export of a diagnostics bundle. Picks the numbered
// name ("Tavrin-diagnostics-yyyyMMdd-HHmm[-N].zip", first free N from 2), tries
// the Desktop first and the log folder second, and words the outcome for the
// user. A name taken between the check and the final move is skipped, never
// overwritten. Blocking: run it on a background queue.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"
#include "support/diagnostics_archive.h"

namespace tavrin {

class DiagnosticsExport {
 public:
  struct Outcome {
    platform::Result<std::filesystem::path> zip;
    bool fallback = false;
    bool noDesktop = false;  // the fallback was for want of a Desktop folder
  };
  using Builder = std::function<platform::Result<bool>(const DiagnosticsArchiveInputs&, const std::filesystem::path&)>;

  static constexpr int maxNumber = 100'000;

  // "Tavrin-diagnostics-" + local time "yyyyMMdd-HHmm".
  static std::string bundleName(std::time_t now);
  // Builds in `folder` under the first free numbered name.
  static platform::Result<std::filesystem::path> buildIn(const std::filesystem::path& folder, const std::string& name,
                                                         const DiagnosticsArchiveInputs& inputs,
                                                         const Builder& builder = DiagnosticsArchive::build);
  // The Desktop when there is one, else (or on any failure there) the log folder.
  static Outcome run(const std::optional<std::filesystem::path>& desktop, const std::filesystem::path& logFolder,
                     const std::string& name, const DiagnosticsArchiveInputs& inputs,
                     const Builder& builder = DiagnosticsArchive::build);

  // The success alert's informative text.
  static std::string successText(const std::filesystem::path& zip, bool fallback, bool noDesktop = false);
};

}  // namespace tavrin
