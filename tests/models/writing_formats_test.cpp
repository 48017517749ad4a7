/*
 * Checks the text side of writing formats: turning a name into an id, building a format file from
 * user input, and reading names and labels back from folders. User text ends up in a line-based
 * header, so much of this is about input that could break a line or a list. The folder tests write
 * small files and compare the lists read from them.
 */
#include "models/writing_formats.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(WritingFormatsTest, SlugFoldsCaseAndAccentsAndJoinsWithSingleDashes) {
  // Slugs stop at 40 characters. In the last case 39 letters and the dash fill them, so "yz" is
  // cut and the dash stays at the end, whereas "note!" leaves no dash behind. A name without
  // usable letters gives an empty slug.
  const std::pair<std::string, std::string> cases[] = {
      {"Thank-you note!", "thank-you-note"},
      {"Élan  Vital", "elan-vital"},
      {"  --Leading", "leading"},
      {"தமிழ்", ""},
      {"a" + std::string(39, 'b') + " cd", "a" + std::string(39, 'b')},
      {std::string(39, 'x') + " yz", std::string(39, 'x') + "-"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(WritingFormats::slug(name), slug) << name;
}

TEST(WritingFormatsTest, FormatTextKeepsNameAndTriggerOnOneLine) {
  const std::string text = WritingFormats::formatFileText("Thank you", "thanks", "\n\n  Be warm.\n\n");
  EXPECT_EQ(text,
            "---\nid: thank-you\nname: Thank you\nlabel: Thank you\nabout: Your own format: Thank you\n"
            "triggers: [thanks]\noutput: spoken\nlengths: short=60-120, normal=120-220, detailed=220-380\n---\n"
            "Be warm.\n");
  // An empty name still needs an id, so a fixed one is used.
  EXPECT_NE(WritingFormats::formatFileText("", "x", "y").find("id: my-format\n"), std::string::npos);

  const std::pair<std::string, std::string> names[] = {
      {"Two\nlines", "Two lines"},   {"Two\r\nlines", "Two lines"},      {"Two\rlines", "Two lines"},
      {"Two\u2028lines", "Two lines"}, {"Two\u2029lines", "Two lines"}, {" \tSay \"hi\"\t ", "Say 'hi'"},
  };
  for (const auto& [raw, clean] : names) {
    EXPECT_EQ(WritingFormats::cleanName(raw), clean);
    const std::string text = WritingFormats::formatFileText(raw, raw, "x");
    EXPECT_NE(text.find("name: " + clean + "\n"), std::string::npos) << text;
    // Nine header lines, counting both rules, and one body line make ten. A line break let through
    // from the name or trigger would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << "no extra line from " << raw;
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
  // A closing bracket would end the triggers list early, so it becomes a parenthesis; the opening
  // one can stay.
  EXPECT_EQ(WritingFormats::cleanTrigger("letter], evil: [x"), "letter), evil: [x");
  EXPECT_NE(WritingFormats::formatFileText("A", "a]b", "x").find("triggers: [a)b]\n"), std::string::npos);
}

TEST(WritingFormatsTest, UserFormatsAreNamedByTheirNameLineOrFileName) {
  TempDir dir;
  // The name line is found even below the header, and the space around its value is trimmed.
  writeFile(dir / "b.md", "---\nid: b\n---\nbody\nname:  Late name\t\n");
  writeFile(dir / "A.md", "no header here");
  writeFile(dir / "c.txt", "name: ignored");
  std::filesystem::create_directory(dir / "folder.md");
  EXPECT_EQ(WritingFormats::userFormats(dir.path()), (std::vector<std::string>{"A", "Late name", "folder"}));
  EXPECT_TRUE(WritingFormats::userFormats(dir / "missing").empty());
}

TEST(WritingFormatsTest, BuiltInLabelsComeFromTheFirstFolderThatHasOne) {
  TempDir dir;
  writeFile(dir / "one/x.md", "label: Ignored because it has none after line 20\n");
  std::string late;
  for (int i = 0; i < 20; ++i) late += "line\n";
  writeFile(dir / "two/late.md", late + "label: Too late\n");
  writeFile(dir / "three/a.md", "---\nlabel: zebra\n");
  writeFile(dir / "three/b.md", "---\nlabel:   Apple \n");
  writeFile(dir / "three/c.md", "---\nlabel:\n");
  // Leaves "one" as an existing but empty folder, a different case from the missing one.
  std::filesystem::remove(dir / "one/x.md");
  const auto labels = WritingFormats::builtInFormatLabels({dir / "missing", dir / "one", dir / "two", dir / "three"});
  // Sorted by label, not by file name: a.md holds "zebra" yet comes last. The empty label in c.md
  // is left out.
  EXPECT_EQ(labels, (std::vector<std::string>{"Apple", "zebra"}));
  // When no folder yields a label, a built-in list of 18 takes over.
  EXPECT_EQ(WritingFormats::builtInFormatLabels({dir / "missing"}).size(), 18u);
}

}  // namespace
}  // namespace tavrin
