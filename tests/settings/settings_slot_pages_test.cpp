/*
 * Drives one new format from the Modes page button to its chip, with the vocabulary, outcomes and
 * window built over a temporary folder. The skills folder is what the hooks share: the dialog's
 * hooks create it and the Modes hook lists it, so the chip depends on the file being written and
 * the page being read again. The slots go into the options before the window is first shown.
 */
#include "settings/settings_slot_pages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/alert.h"
#include "platform/ui/text_view.h"
#include "settings_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The three pages as the composition root makes them: a saved format shows
// on the Modes page at once, through the sheet its button opens.
TEST(SettingsSlotPages, AFormatSavedFromTheModesPageShowsAmongItsChips) {
  SettingsFixture f;
  const fs::path skills = f.dir.path() / "skills";
  VocabularyStore store(f.dir.path() / "replacements.json", f.log);
  VocabularyEditor editor(store, f.preferences, f.log);
  CorrectionOutcomes::Hooks outcomeHooks;
  outcomeHooks.correctionsURL = [&f] { return f.dir.path() / "corrections.json"; };
  CorrectionOutcomes outcomes(f.log, outcomeHooks);

  SettingsSlotPages::Hooks hooks;
  hooks.correctionsURL = outcomeHooks.correctionsURL;
  hooks.modes.userFormats = [&skills] {
    std::vector<std::string> names;
    // The iterator throws on a missing folder, and this one does not exist until
    // ensureSkillsDirectory runs. The stem drops the extension, so thanks.md is listed as thanks.
    if (fs::exists(skills)) {
      for (const auto& file : fs::directory_iterator(skills)) names.push_back(file.path().stem().string());
    }
    return names;
  };
  hooks.formats.ensureSkillsDirectory = [&skills] {
    fs::create_directories(skills);
    return skills;
  };
  hooks.formats.slug = [](std::string_view) { return std::string("thanks"); };
  hooks.formats.formatFileText = [](const std::string&, const std::string&, const std::string& body) { return body; };
  hooks.addFormat.settingsWindow = [&f] { return f.window().window(); };
  SettingsSlotPages pages(editor, outcomes, f.log, std::move(hooks));
  f.options.reads.gemmaEndpoint = [] { return std::optional<std::string>("http://127.0.0.1:11434"); };
  f.options.slots = pages.slots();
  auto& window = f.window();
  window.showSettings();
  EXPECT_EQ(window.pageTitles()[1], "Modes");

  // Answers the modal dialog in the person's place, so it is set before the action that opens it.
  // The responder is static and would outlive this test, hence the reset right after.
  platform::Alert::setResponder([](const platform::Alert& alert) {
    auto& root = *alert.accessoryView;
    dynamic_cast<platform::TextField*>(root.viewWithIdentifier(AddFormatDialog::nameField))->setStringValue("Thanks");
    dynamic_cast<platform::TextView*>(root.viewWithIdentifier(AddFormatDialog::instructionsField))->setString("Warm.");
    return platform::ModalResponse::alertFirstButtonReturn;
  });
  window.performAction("addFormat", window.registry().button("addFormat"));
  platform::Alert::setResponder(nullptr);
  EXPECT_TRUE(fs::exists(skills / "thanks.md"));
  auto* chip = dynamic_cast<PillChip*>(
      window.registry().formatsHost()->arrangedSubviews().back()->subviews().front()->subviews().front().get());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->label().stringValue(), "thanks");
}

}  // namespace
}  // namespace tavrin::testing
