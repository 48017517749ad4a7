// The stand-in pasteboard: items with several types, change counts, named
// boards and refused writes.
#include <gtest/gtest.h>

#include "platform/desktop/pasteboard.h"

namespace tavrin::platform {
namespace {

// Types are set in the order the entries list them, which the comparisons of whole items rely on.
PasteboardItem item(std::vector<std::pair<std::string, std::string>> entries) {
  PasteboardItem made;
  // Each entry names the type first, while setDataForType takes the data first.
  for (const auto& [type, data] : entries) made.setDataForType(data, type);
  return made;
}

TEST(PasteboardTest, ClearRaisesTheChangeCountAndWritingDoesNot) {
  Pasteboard board("test.count");
  const int start = board.changeCount();
  // Counts are compared with the one read at the start, so the test does not depend on where a new
  // board begins.
  EXPECT_EQ(board.clearContents(), start + 1);
  EXPECT_TRUE(board.setString("hello"));
  EXPECT_TRUE(board.setData("{\\rtf1}", "public.rtf"));
  EXPECT_EQ(board.changeCount(), start + 1);
  EXPECT_EQ(board.stringForType(), "hello");
  // Two writes after one clear join in a single item, its types in the order they were written.
  ASSERT_EQ(board.pasteboardItems().size(), 1U);
  EXPECT_EQ(board.pasteboardItems()[0].types(), (std::vector<std::string>{kPasteboardTypeString, "public.rtf"}));
  // A simulated copy clears and writes in one step: the count goes up by one and the earlier text
  // is gone.
  board.simulateCopy("other");
  EXPECT_EQ(board.changeCount(), start + 2);
  EXPECT_EQ(board.stringForType(), "other");
}

TEST(PasteboardTest, ItemsKeepEveryTypeInOrderAndCopiesAreDeep) {
  Pasteboard board("test.items");
  board.clearContents();
  // The image bytes are given with their length, 6, because they hold a zero byte; read as a plain
  // C string they would end after 4.
  const std::vector<PasteboardItem> items = {
      item({{"public.rtf", "{\\rtf1 bold}"}, {kPasteboardTypeString, "bold"}}),
      item({{"public.png", std::string("\x89PNG\0\x01", 6)}}),
  };
  ASSERT_TRUE(board.writeObjects(items));
  auto copies = board.pasteboardItems();
  board.clearContents();
  EXPECT_TRUE(board.pasteboardItems().empty());
  ASSERT_EQ(copies, items);
  EXPECT_EQ(copies[1].dataForType("public.png")->size(), 6U);
  EXPECT_FALSE(copies[1].dataForType(kPasteboardTypeString).has_value());
}

TEST(PasteboardTest, RefusedWritesLeaveTheBoardEmpty) {
  Pasteboard board("test.refuse");
  board.setRefusesWrites(true);
  board.clearContents();
  EXPECT_FALSE(board.setString("x"));
  EXPECT_FALSE(board.writeObjects({item({{"a", "b"}})}));
  EXPECT_TRUE(board.pasteboardItems().empty());
  // Resetting lifts the refusal, so the same write now succeeds.
  board.reset();
  EXPECT_TRUE(board.setString("x"));
}

TEST(PasteboardTest, NamedBoardsAreDistinctAndTheGeneralNameIsTheGeneralBoard) {
  EXPECT_EQ(&Pasteboard::withName(Pasteboard::generalName), &Pasteboard::general());
  EXPECT_NE(&Pasteboard::withName("test.named"), &Pasteboard::general());
  // Addresses are compared, since asking twice for a name must give the same object and not an
  // equal copy.
  EXPECT_EQ(&Pasteboard::withName("test.named"), &Pasteboard::withName("test.named"));
}

}  // namespace
}  // namespace tavrin::platform
