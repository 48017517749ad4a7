// WritingFormats: the Prompt-mode format files. The text the application
// writes for a user's own format (front matter, then the instructions), the
// file-name slug, the fixed skills folder, and the two readers that list the
// user's formats and the built-in ones. Names and triggers are kept on one
// line whatever line breaks they carry (LF, CR, CRLF, U+2028, U+2029), and a
// trigger never closes its own bracket early. Readers are bounded and never
// fail: unreadable files count as empty. Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {

class WritingFormats {
 public:
  static constexpr std::size_t fileSizeLimit = 262'144;

  static std::string slug(const std::string& name);
  // One line: line breaks become blanks, '"' an apostrophe, blanks and tabs trimmed.
  static std::string cleanName(const std::string& text);
  // As `cleanName`, and "]" becomes ")" so the trigger list stays one list.
  static std::string cleanTrigger(const std::string& text);
  static std::string formatFileText(const std::string& name, const std::string& trigger,
                                    const std::string& instructions);

  // "skills" in the application's data folder (DictationPaths::applicationFolder).
  static std::filesystem::path skillsDirectory(const std::string& applicationFolder);
  // Creates the folder when missing (a failure is ignored) and returns its path.
  static std::string ensureSkillsDirectory(const std::string& applicationFolder);

  static std::vector<std::string> userFormats(const std::filesystem::path& skills);
  // The labels of the first candidate folder that yields one; else `builtInFormats`.
  static std::vector<std::string> builtInFormatLabels(const std::vector<std::filesystem::path>& candidates);
  static const std::vector<std::string>& builtInFormats();
  // The candidate folders of the built-in formats, in order.
  static std::vector<std::filesystem::path> builtInFolders(const std::string& setupRepo,
                                                           const std::string& projectRoot);
};

}  // namespace tavrin
