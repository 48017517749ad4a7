// The settings snapshot pictures a lived-in window: learned words on the
// Vocabulary page, a last transcript to correct, and sharing kept off the
// user's clipboard.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/app_assembly.h"
#include "cli/correct_last_pictures.h"
#include "cli/settings_snapshot.h"
#include "platform/desktop/pasteboard.h"
#include "platform/ui/text_field.h"
#include "settings/corrections_list.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// Walks the view tree depth first and stops at the first match. A text field counts when its whole
// string equals the text and neither it nor an ancestor is hidden; a hidden match doesn't end the
// search, which goes on through children and siblings.
bool showsText(const platform::View& view, const std::string& text) {
  const auto* field = dynamic_cast<const platform::TextField*>(&view);
  if (field && !field->isHiddenOrHasHiddenAncestor() && field->stringValue() == text) return true;
  for (const auto& child : view.subviews()) {
    if (showsText(*child, text)) return true;
  }
  return false;
}

TEST(SettingsSnapshotFixtureTest, TheWindowShowsCorrectionsAndSharesPrivately) {
  testing::TempDir home;
  std::ostringstream out, err;
  int looks = 0;
  auto inspect = [&](Dictation& controller, AppAssembly& assembly, const SettingsSnapper&, const std::string&,
                     std::string&) {
    // The checks below run only when the snapshot calls back, so the count of 2 at the end is what
    // keeps a run that never looked from passing.
    ++looks;
    EXPECT_EQ(controller.take.lastTranscript(), CorrectLastPictures::sampleText);
    EXPECT_NE(controller.sharePasteboard(), &platform::Pasteboard::general());
    SettingsWindow& window = assembly.settings().window();
    EXPECT_TRUE(window.selectPage("Vocabulary"));
    // The page is selected first because the search sees only the window's current content.
    EXPECT_FALSE(showsText(*window.window()->contentView(), CorrectionsList::emptyNote))
        << "the Vocabulary page lists the three corrections";
    return true;
  };
  EXPECT_EQ(SettingsSnapshot::run((home / "out").string(), out, err, inspect), 0) << err.str();
  EXPECT_EQ(looks, 2);
}

}  // namespace
}  // namespace tavrin
