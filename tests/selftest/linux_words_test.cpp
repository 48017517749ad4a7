// What a Linux user reads names the keys and the system as Linux does: the
// key texts of every built-in shortcut, the paste and backup hints, and every
// text the settings window draws, on every page, hidden ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/paste_confirmation.h"
#include "platform/keyboard/key_words.h"
#include "platform/system_words.h"
#include "selftest/credit_scan.h"
#include "settings/settings_window.h"
#include "settings_selftest_controller_fixture.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {
namespace {

// The macOS words and glyphs no Linux text may hold.
const std::vector<std::string> kMacWords = {"\u2318", "\u2325", "\u2303", "Mac", "Finder", "Dock", "System Settings"};

// Finds words by plain search, with case: "Mac" is also found inside a longer word, but "machine"
// passes. Each word is returned at most once, and an empty result means the text is fit for Linux.
std::vector<std::string> macWordsIn(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& word : kMacWords) {
    if (text.find(word) != std::string::npos) found.push_back(word);
  }
  return found;
}

class LinuxWordsTest : public SettingsSelfTestControllerFixture {};

TEST_F(LinuxWordsTest, TextsThatNameAKeyUseLinuxNames) {
  // Texts are gathered first and searched together further down, so a new source of key names only
  // has to be added to this list. The last entry goes in with a macOS glyph and must come out
  // without it.
  std::vector<std::string> texts = {
      DictationShortcuts::backupNameFor(false), DictationShortcuts::backupNameFor(true),
      platform::KeyWords::pasteKeys(),          controller->readyHint(),
      platform::KeyWords::fromMacNotation("If it didn't appear, press \u2318V"),
  };
  // Goes through allCases rather than a list of its own, so a preset added there is covered
  // without a change here.
  for (const PrimaryShortcut preset : PrimaryShortcut::allCases) {
    const ShortcutSpec spec = preset.spec();
    texts.insert(texts.end(), {preset.title(), preset.shortTitle(), spec.display(), spec.title(), spec.capText(),
                               spec.tapPhrase(), spec.tapPhraseLower()});
  }
  for (std::uint16_t keyCode : {55, 58, 59, 56, 60}) {
    // The result is dereferenced without a test, so each code in this list must be one that tap
    // accepts.
    const ShortcutSpec spec = *ShortcutSpec::tap(keyCode);
    texts.insert(texts.end(), {spec.display(), spec.title(), spec.capText()});
  }
  // Two pairs and then all four modifiers at once, so each modifier's name is drawn in a
  // combination at least once.
  for (std::uint64_t flags : {Modifier::control | Modifier::option, Modifier::shift | Modifier::command,
                              Modifier::control | Modifier::option | Modifier::shift | Modifier::command}) {
    const ShortcutSpec spec = ShortcutSpec::combo(49, flags);
    texts.insert(texts.end(), {spec.display(), spec.capText(), spec.tapPhrase()});
  }
  for (const std::string& text : texts) EXPECT_TRUE(macWordsIn(text).empty()) << text;

  // What they say, exactly.
  EXPECT_EQ(ShortcutSpec::rightCommand.tapPhrase(), "Tap Right Super");
  // The search above would also pass for an empty or wrong text, which is why some texts are
  // compared in full. The cap text leaves out the side that the tap phrase names.
  EXPECT_EQ(ShortcutSpec::rightCommand.capText(), "Super");
  EXPECT_EQ(ShortcutSpec::rightOption.title(), "Right Alt");
  EXPECT_EQ(ShortcutSpec::combo(49, Modifier::control | Modifier::option).display(), "Ctrl+Alt+Space");
  EXPECT_EQ(DictationShortcuts::backupNameFor(false), "Ctrl+Alt+Space");
  EXPECT_EQ(platform::KeyWords::pasteKeys(), "Ctrl+V");
  // The stored form is the same key whatever the words.
  EXPECT_EQ(ShortcutSpec::rightCommand.json(), R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"side":"right"})");
}

TEST_F(LinuxWordsTest, EverySettingsPageSpeaksLinuxWords) {
  SettingsWindow& window = assembly->settings().window();
  // The window's views and tabs are read right after this, so the settings have to be built first.
  window.buildSettings();
  ASSERT_NE(window.tabs(), nullptr);
  // The content view is read first and each tab's page is added below. A text gathered twice does
  // no harm, since the texts are only searched.
  std::vector<std::string> texts = CreditScan::strings(*window.window()->contentView(), true, {});
  for (const auto& item : window.tabs()->tabViewItems()) {
    // An assertion that stops the test, because the page is dereferenced two lines further on.
    ASSERT_TRUE(item->view()) << item->label();
    texts.push_back(item->label());
    auto more = CreditScan::strings(*item->view(), true, {});
    texts.insert(texts.end(), more.begin(), more.end());
  }
  // Guards the loop below, which would pass without checking anything if the scan had found no
  // texts.
  ASSERT_GT(texts.size(), 100u);
  for (const std::string& text : texts) EXPECT_TRUE(macWordsIn(text).empty()) << text;
  EXPECT_EQ(window.registry().switchControl("showInDock"), nullptr) << "a Linux desktop has no Dock";
  // Matches a whole text, not a part of one, so the two phrases below must each be drawn as a text
  // of their own.
  const auto said = [&texts](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  EXPECT_TRUE(said("Stays on this computer"));
  EXPECT_TRUE(said("Ctrl+Alt+Space"));
}

}  // namespace
}  // namespace tavrin
