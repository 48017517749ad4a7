// A result's history entry and take folder are handled after its keystroke:
// the entry is still on disk before the next take starts, and a save that
// fails still turns the status after the paste into its warning.
#include <gtest/gtest.h>

#include "controller/take_fixture.h"
#include "text/local_history.h"

namespace tavrin::testing {
namespace {

class PasteAfterWorkTest : public TakeTest {
 protected:
  void SetUp() override {
    build();
    dictation().preferences.set("historyEnabled", true);
  }
};

TEST_F(PasteAfterWorkTest, EntryIsSavedBeforeTheNextTakeStartsInsideTheDeliveryDelay) {
  recordTake();
  engine_->receive(result("first words"));  // the paste is still 0.05 s away
  EXPECT_TRUE(front_.text().empty());
  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  const auto history = readLocalHistory(dictation().historyURL());
  ASSERT_EQ(history.entries.size(), 1U);
  EXPECT_EQ(history.entries[0].text, "first words");
  EXPECT_EQ(takeFolders(), 1U);  // only the new take's folder
}

TEST_F(PasteAfterWorkTest, FailedSaveStillWarnsAfterThePaste) {
  // A file where the history folder belongs: the save cannot make its folder.
  writeFile(dictation().historyURL().parent_path(), "not a folder");
  recordTake();
  reply(result("hello there"));
  EXPECT_EQ(front_.text(), "hello there");
  EXPECT_EQ(dictation().statusLine.headline, "Typed");
  EXPECT_EQ(dictation().statusLine.hint, "History couldn't save this one");
  EXPECT_EQ(takeFolders(), 0U);
}

}  // namespace
}  // namespace tavrin::testing
