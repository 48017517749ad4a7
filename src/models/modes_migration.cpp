/*
 * Rewrites the stored style key, then turns the old custom prompt into a format file, and marks
 * the work done only if that second step did not fail. The style is changed before the file is
 * tried, so a failed write leaves the settings half moved for the next run. That run copes,
 * because both new values, "default" and "prompt", map onto themselves.
 */
#include "models/modes_migration.h"

#include <system_error>

#include "foundation/safe_file.h"
#include "models/writing_formats.h"
#include "platform/unicode.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

std::string newStyle(const std::string& old) {
  if (old == "story" || old == "coding" || old == "custom" || old == "prompt") return "prompt";
  return "default";
}

enum class FormatWrite { notNeeded, existed, written, failed };

FormatWrite writeMyStyle(const fs::path& folder, const std::string& instructions) {
  if (instructions.empty()) return FormatWrite::notNeeded;
  const fs::path target = folder / "my-style.md";
  std::error_code error;
  // symlink_status looks at the entry itself, so even a link that points nowhere counts as
  // existing. If the status can't be read, the code goes on and the exclusive creation decides.
  if (fs::exists(fs::symlink_status(target, error))) return FormatWrite::existed;
  safe_file::makePrivateFolder(folder);  // a failure shows when the file is made
  const std::string text = WritingFormats::formatFileText("My style", "my style", instructions);
  // Created exclusively: a file that appeared meanwhile is never replaced.
  const int failed = safe_file::createExclusive(target, text, 0600);
  if (failed == EEXIST) return FormatWrite::existed;
  return failed == 0 ? FormatWrite::written : FormatWrite::failed;
}

}  // namespace

ModesMigration::Outcome ModesMigration::run(platform::Preferences& preferences, const fs::path& skillsDirectory,
                                            DiagnosticsLog& log) {
  Outcome outcome;
  if (preferences.contains("modesMigrated")) return outcome;
  outcome.ran = true;
  outcome.from = preferences.stringForKey("dictationStyle").value_or("default");
  outcome.to = newStyle(outcome.from);
  // Taken from the old value, since newStyle gives "default" for "clean" and the difference would
  // be lost. A stored "clean" ends as "default" with tidyWords on, a stored "story" as "prompt"
  // with tidyWords untouched.
  outcome.tidy = outcome.from == "clean";
  preferences.set("dictationStyle", outcome.to);
  if (outcome.tidy) preferences.set("tidyWords", true);
  const std::string prompt =
      platform::trimWhitespaceAndNewlines(preferences.stringForKey("customStylePrompt").value_or(""));
  const FormatWrite write = writeMyStyle(skillsDirectory, prompt);
  outcome.formatSaved = write == FormatWrite::written;
  outcome.completed = write != FormatWrite::failed;
  if (outcome.completed) {
    preferences.remove("customStylePrompt");
    preferences.set("modesMigrated", true);
  }
  log.log(outcome.completed ? DiagnosticLevel::info : DiagnosticLevel::warn, "settings", "modes-migrated",
          {{"from", DiagnosticValue::s(DiagnosticsLog::identifier(outcome.from))},
           {"to", DiagnosticValue::s(outcome.to)},
           {"tidy", DiagnosticValue::b(outcome.tidy)},
           {"format_saved", DiagnosticValue::b(outcome.formatSaved)}});
  return outcome;
}

}  // namespace tavrin
