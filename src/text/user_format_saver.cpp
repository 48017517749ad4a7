/*
 * Turns the dialog's three texts into one new Markdown file. Input and hooks are checked before
 * anything touches the disk; the hooks then supply folder, base name and contents, and
 * createExclusively finds a free name. Only after the file is in place are the success logged and
 * the change hook called, so a listener that rereads the folder finds the new file.
 */
#include "text/user_format_saver.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/safe_file.h"
#include "platform/unicode.h"

namespace tavrin {

UserFormatSaver::UserFormatSaver(DiagnosticsLog& log, Hooks hooks) : log_(log), hooks_(std::move(hooks)) {}

namespace {

// Number 1 gives the plain name and later ones a suffix: for base "letter", 1 is "letter.md" and 2
// is "letter-2.md".
std::filesystem::path candidate(const std::filesystem::path& folder, const std::string& base, int number) {
  if (number < 2) return folder / (base + ".md");
  return folder / (base + "-" + std::to_string(number) + ".md");
}

}  // namespace

platform::Result<std::filesystem::path> UserFormatSaver::createExclusively(const std::filesystem::path& folder,
                                                                           const std::string& base,
                                                                           std::string_view text) {
  // The whole text goes into a private sibling first; link() then claims the
  // name only if nobody has it, so a half-written or replaced file never shows.
  const auto staging = safe_file::temporarySibling(folder / (base + ".md"), ".format-");
  // Mode 0600 limits the file to its owner. The final name is a hard link to this same file, so it
  // carries the same mode.
  if (const int error = safe_file::createExclusive(staging, text, 0600); error != 0) {
    return platform::Error::posix(error);
  }
  // Starts as "exists", so if all maxNumber names are taken the loop simply runs out and this
  // error is returned.
  platform::Result<std::filesystem::path> outcome = platform::Error::posix(EEXIST);
  for (int number = 1; number <= maxNumber; ++number) {
    const auto target = candidate(folder, base, number);
    // link() checks and claims the name in one atomic step and fails with EEXIST when it is taken.
    // On success the text has two names, so removing the staging name afterwards leaves the target
    // intact.
    if (::link(staging.c_str(), target.c_str()) == 0) {
      outcome = target;
      break;
    }
    // Only a taken name is worth another number; an error such as a missing folder or denied
    // permission would recur for each candidate.
    if (errno != EEXIST) {
      outcome = platform::Error::posix(errno);
      break;
    }
  }
  ::unlink(staging.c_str());
  return outcome;
}

void UserFormatSaver::failed(const std::string& description) {
  log_.log(DiagnosticLevel::warn, "settings", "format-save-failed",
           {{"error", DiagnosticValue::s(DiagnosticsLog::redact(description))}});
}

std::optional<std::filesystem::path> UserFormatSaver::saveFormat(std::string_view name, std::string_view trigger,
                                                                 std::string_view instructions) {
  const std::string trimmedName = platform::trimWhitespaceAndNewlines(name);
  const std::string trimmedWord = platform::trimWhitespaceAndNewlines(trigger);
  // Instructions are trimmed only for this test; the file text gets them with their original
  // whitespace.
  if (trimmedName.empty() || platform::trimWhitespaceAndNewlines(instructions).empty()) return std::nullopt;
  // Calling an empty std::function throws, so the three required hooks are checked together before
  // the first is used. formatsChanged is optional and checked at its call.
  if (!hooks_.ensureSkillsDirectory || !hooks_.slug || !hooks_.formatFileText) {
    failed("Writing formats are not available");
    return std::nullopt;
  }
  const auto folder = hooks_.ensureSkillsDirectory();
  std::string base = hooks_.slug(trimmedName);
  // A name may leave nothing usable in its slug; without the fallback the file would be called
  // just ".md".
  if (base.empty()) base = fallbackBase;
  // Without a trigger the lowercased name serves, so "Meeting Notes" gets "meeting notes".
  const std::string word = trimmedWord.empty() ? platform::lowercased(trimmedName) : trimmedWord;
  const std::string text = hooks_.formatFileText(trimmedName, word, std::string(instructions));
  auto created = createExclusively(folder, base, text);
  if (!created) {
    failed(created.error().message);
    return std::nullopt;
  }
  log_.log(DiagnosticLevel::info, "settings", "format-added",
           {{"chars", DiagnosticValue::i(platform::graphemeCount(instructions))}});
  if (hooks_.formatsChanged) hooks_.formatsChanged();
  return created.value();
}

}  // namespace tavrin
