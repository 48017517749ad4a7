/*
 * Names a diagnostics zip, has a builder write it to the Desktop or the log folder, and words the
 * result. The run tries the Desktop first and, on any error there, repeats the whole build in the
 * log folder; buildIn goes through the numbered names in either. The builder alone creates the
 * zip, so it must report a taken name as EEXIST in the POSIX domain.
 */
#include "support/diagnostics_export.h"

#include <cerrno>

#include "foundation/errors.h"

namespace tavrin {

namespace fs = std::filesystem;

std::string DiagnosticsExport::bundleName(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[32];
  // Minutes are the finest part, so two exports within one minute share a name and rely on the
  // numbers buildIn adds.
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M", &local);
  return std::string("Tavrin-diagnostics-") + buffer;
}

platform::Result<fs::path> DiagnosticsExport::buildIn(const fs::path& folder, const std::string& name,
                                                      const DiagnosticsArchiveInputs& inputs, const Builder& builder) {
  for (int number = 1; number <= maxNumber; ++number) {
    fs::path candidate = folder / (number == 1 ? name + ".zip" : name + "-" + std::to_string(number) + ".zip");
    std::error_code error;
    // symlink_status does not follow links, so a dangling link also counts as taken.
    if (fs::exists(fs::symlink_status(candidate, error))) continue;
    auto built = builder(inputs, candidate);
    if (built) return candidate;
    // Someone took the name meanwhile: the next number, never that file.
    if (built.error().domain == kPosixErrorDomain && built.error().code == EEXIST) continue;
    return built.error();
  }
  return makeErrorValue(kTextRulesErrorDomain, "No free name for the diagnostics zip");
}

DiagnosticsExport::Outcome DiagnosticsExport::run(const std::optional<fs::path>& desktop, const fs::path& logFolder,
                                                  const std::string& name, const DiagnosticsArchiveInputs& inputs,
                                                  const Builder& builder) {
  if (desktop) {
    auto first = buildIn(*desktop, name, inputs, builder);
    if (first) return {std::move(first), false};
  }
  // From here only the log folder's result is reported: the Desktop's error is dropped, and a
  // folder that could not be created shows up as a failed build.
  std::error_code ignored;
  fs::create_directories(logFolder, ignored);
  return {buildIn(logFolder, name, inputs, builder), true, !desktop};
}

std::string DiagnosticsExport::successText(const fs::path& zip, bool fallback, bool noDesktop) {
  std::string text = zip.string();
  if (fallback && noDesktop) text += "\n\nThere is no Desktop folder, so the zip was saved in the Logs folder.";
  if (fallback && !noDesktop) text += "\n\nThe Desktop was not writable, so the zip was saved in the Logs folder.";
  return text +
         "\n\nContains logs, settings and system facts only: no audio, no transcripts, no personal data. Send it to "
         "the person who asked for it.";
}

}  // namespace tavrin
