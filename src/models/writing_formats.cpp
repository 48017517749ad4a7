/*
 * Writes and reads the small Markdown files that describe writing formats: a header of "key:
 * value" lines between two "---" lines, then the instructions. formatFileText builds such a text,
 * with slug, cleanName and cleanTrigger making the name and trigger fit their lines. Reading goes
 * through markdownFiles, readText and nonEmptyLines, from which userFormats and
 * builtInFormatLabels each pick out one key. A folder that can't be opened or a file that can't be
 * read counts as empty and doesn't stop the listing.
 */
#include "models/writing_formats.h"

#include <algorithm>
#include <system_error>

#include "foundation/safe_file.h"
#include "platform/unicode.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

bool lineBreak(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

std::string trimBlanksAndTabs(const std::string& text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  const auto end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// Keeps a value from spilling out of its header line. The text Say "hi", a CRLF and now becomes
// Say 'hi' now, with one blank for the pair. Only triggers lose "]", which would close their
// bracketed list early. Trimming comes last because a break at either end has become a blank by
// then.
std::string oneLine(const std::string& text, bool trigger) {
  std::u32string out;
  const std::u32string scalars = platform::toScalars(text);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    if (c == U'\r' && i + 1 < scalars.size() && scalars[i + 1] == U'\n') continue;  // CRLF is one break
    if (lineBreak(c)) {
      out.push_back(U' ');
    } else if (c == U'"') {
      out.push_back(U'\'');
    } else if (trigger && c == U']') {
      out.push_back(U')');
    } else {
      out.push_back(c);
    }
  }
  return trimBlanksAndTabs(platform::fromScalars(out));
}

std::string readText(const fs::path& file) {
  const auto read = safe_file::readNoFollow(file, WritingFormats::fileSizeLimit);
  return read.ok() ? read.bytes : std::string();
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // With <=, an empty text or one ending in a newline gets one more pass, which finds no newline,
  // drops the empty piece and stops.
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool lessCaseInsensitive(const std::string& a, const std::string& b) {
  const std::string fa = platform::foldCase(a);
  const std::string fb = platform::foldCase(b);
  // Names that differ only in case fall back to a plain comparison, so their order doesn't depend
  // on how the folder was read.
  return fa != fb ? fa < fb : a < b;
}

std::vector<fs::path> markdownFiles(const fs::path& folder, bool& listed) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  listed = !error;
  if (error) return files;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // The match is case-sensitive, so "a.MD" is passed over.
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return lessCaseInsensitive(a.filename().string(), b.filename().string());
  });
  return files;
}

}  // namespace

std::string WritingFormats::slug(const std::string& name) {
  // Case and diacritics folded: decompose, drop the marks, fold.
  std::u32string folded;
  // Decomposing first splits "é" into "e" and a mark, and dropping the mark leaves a plain letter.
  // "Café  Menu!" thus becomes "cafe-menu": a run of other characters gives one dash, a leading
  // run gives none, and the trailing dash is removed.
  for (char32_t c : platform::toScalars(platform::foldCase(platform::toNfd(name)))) {
    if (!platform::isMark(c)) folded.push_back(c);
  }
  std::string result;
  bool lastDash = false;
  for (char32_t c : folded) {
    const bool asciiAlnum = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    if (asciiAlnum) {
      result.push_back(static_cast<char>(c));
      lastDash = false;
    } else if (!result.empty() && !lastDash) {
      result.push_back('-');
      lastDash = true;
    }
  }
  while (!result.empty() && result.back() == '-') result.pop_back();
  // Only ASCII is left by now, so the cut can't split a character.
  return result.substr(0, 40);
}

std::string WritingFormats::cleanName(const std::string& text) { return oneLine(text, false); }

std::string WritingFormats::cleanTrigger(const std::string& text) { return oneLine(text, true); }

std::string WritingFormats::formatFileText(const std::string& name, const std::string& trigger,
                                           const std::string& instructions) {
  // A name without ASCII letters or digits, such as "कहानी", has an empty slug, and the fixed id
  // keeps the line from being blank.
  const std::string id = slug(name).empty() ? "my-format" : slug(name);
  const std::string cleaned = cleanName(name);
  std::string text = "---\n";
  text += "id: " + id + "\n";
  text += "name: " + cleaned + "\n";
  text += "label: " + cleaned + "\n";
  text += "about: Your own format: " + cleaned + "\n";
  text += "triggers: [" + cleanTrigger(trigger) + "]\n";
  text += "output: spoken\n";
  text += "lengths: short=60-120, normal=120-220, detailed=220-380\n";
  text += "---\n";
  text += platform::trimWhitespaceAndNewlines(instructions) + "\n";
  return text;
}

fs::path WritingFormats::skillsDirectory(const std::string& applicationFolder) {
  return fs::path(applicationFolder) / "skills";
}

std::string WritingFormats::ensureSkillsDirectory(const std::string& applicationFolder) {
  const fs::path folder = skillsDirectory(applicationFolder);
  safe_file::makePrivateFolder(folder);  // a failure shows when a file is written
  return folder.string();
}

std::vector<std::string> WritingFormats::userFormats(const fs::path& skills) {
  bool listed = false;
  std::vector<std::string> names;
  for (const auto& file : markdownFiles(skills, listed)) {
    std::string name;
    bool found = false;
    for (const auto& line : nonEmptyLines(readText(file))) {
      if (line.rfind("name:", 0) == 0) {
        name = trimBlanksAndTabs(line.substr(5));
        // An empty "name:" line still counts as found, so the file name isn't used in its place.
        found = true;
        break;
      }
    }
    if (!found) {
      const std::string fileName = file.filename().string();
      // Drops the ".md", so "letter.md" is listed as "letter". An unreadable file also ends here,
      // since its text is empty.
      name = fileName.substr(0, fileName.size() - 3);
    }
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> WritingFormats::builtInFormatLabels(const std::vector<fs::path>& candidates) {
  for (const auto& folder : candidates) {
    bool listed = false;
    std::vector<std::string> labels;
    for (const auto& file : markdownFiles(folder, listed)) {
      auto lines = nonEmptyLines(readText(file));
      // The search stops after 20 non-empty lines, so a "label:" far down in the instructions
      // isn't taken for the header's.
      if (lines.size() > 20) lines.resize(20);
      for (const auto& line : lines) {
        if (line.rfind("label:", 0) != 0) continue;
        const std::string label = trimBlanksAndTabs(line.substr(6));
        if (!label.empty()) labels.push_back(label);
        // The first label line settles the file, even when it is empty and adds nothing.
        break;
      }
    }
    std::sort(labels.begin(), labels.end(), lessCaseInsensitive);
    // The first folder that yields a label wins and later ones aren't merged in; if none does, the
    // fixed list is returned.
    if (!labels.empty()) return labels;
  }
  return builtInFormats();
}

const std::vector<std::string>& WritingFormats::builtInFormats() {
  static const std::vector<std::string> names = {
      "Story",        "Movie script", "Leave letter",  "Letter",      "Email",        "Email reply",
      "Message",      "Sale deed",    "Rental agreement", "RTI",      "Petition",     "Notice",
      "Meeting notes", "To-do list",  "Image prompt",  "Video prompt", "Music prompt", "Code"};
  return names;
}

std::vector<fs::path> WritingFormats::builtInFolders(const std::string& setupRepo, const std::string& projectRoot) {
  // The order matters to builtInFormatLabels, which stops at the first folder with labels.
  return {fs::path(setupRepo) / "engine/assets/skills", fs::path(projectRoot) / "engine/assets/skills",
          fs::path(projectRoot) / "prototype/engine/assets/skills"};
}

}  // namespace tavrin
