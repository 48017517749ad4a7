// The seat's clipboard through data-control on a headless sway, against
// wl-copy and wl-paste as the person's own copy and paste: another owner's
// content is read with every type, ours is served under every type it holds
// (the plain string under the text types), a read of the text is the paste's
// witness and a read of another type is not, and nothing says "saved" at exit.
#include "platform/wayland/wayland_clipboard.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <fstream>
#include <future>

#include "platform/wayland/wayland_connection.h"
#include "platform_wayland/sway_session.h"
#include "support/temp_dir.h"

namespace tavrin::platform::wayland {
namespace {

using testing::SwaySession;
using testing::waitFor;

class WaylandClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sway_.running()) << sway_.log();
    auto connection = WaylandConnection::open(sway_.waylandSocket());
    ASSERT_TRUE(connection) << connection.error().message;
    connection_ = std::move(*connection);
    ASSERT_NE(connection_->dataControl(), nullptr);
    ASSERT_NE(connection_->virtualKeyboards(), nullptr);
    clipboard_ = std::make_unique<WaylandClipboard>(*connection_);
    ASSERT_TRUE(clipboard_->start());
  }

  // wl-copy holds `bytes` under `type`; true once the clipboard shows it.
  bool copy(const std::string& type, const std::string& bytes) {
    const auto file = sway_.folder() / "copied";
    std::ofstream(file, std::ios::binary) << bytes;
    sway_.spawn({"wl-copy", "--foreground", "--type", type}, "wl-copy.log", file);
    return waitFor([&] { return paste(type) == bytes; }, 5);
  }

  // wl-paste reads while this thread keeps serving the clipboard.
  std::optional<std::string> paste(const std::string& type) {
    auto read = std::async(std::launch::async, [&] { return sway_.run({"wl-paste", "--no-newline", "--type", type}); });
    while (read.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      pollfd wait = {connection_->fd(), POLLIN, 0};
      if (::poll(&wait, 1, 5) > 0) connection_->pump();
    }
    return read.get();
  }

  testing::TempDir scratch_;
  SwaySession sway_{scratch_.path()};
  std::unique_ptr<WaylandConnection> connection_;
  std::unique_ptr<WaylandClipboard> clipboard_;
};

// Asked off the run loop with nothing from the compositor, the count comes at once.
TEST_F(WaylandClipboardTest, CountingTheChangesNeverWaitsForTheCompositor) {
  EXPECT_EQ(clipboard_->foreignChanges(), 0);
  EXPECT_EQ(clipboard_->foreignChanges(), 0);
}

TEST_F(WaylandClipboardTest, AnotherOwnersContentIsReadWithItsTypeAndCounted) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  ASSERT_TRUE(copy("image/png", png));
  EXPECT_GE(clipboard_->foreignChanges(), 1);
  const auto items = clipboard_->foreignItems();
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1U);
  EXPECT_EQ(items->front().dataForType("image/png"), png);
  EXPECT_EQ(items->front().dataForType(kPasteboardTypeString), std::nullopt);

  ASSERT_TRUE(copy("text/plain;charset=utf-8", "kept before"));
  const auto text = clipboard_->foreignItems();
  ASSERT_TRUE(text.has_value() && !text->empty());
  EXPECT_EQ(text->front().dataForType(kPasteboardTypeString), "kept before");
}

TEST_F(WaylandClipboardTest, OurContentIsServedUnderEveryTypeItHoldsAndOnlyATextReadWitnessesThePaste) {
  PasteboardItem item;
  ASSERT_TRUE(item.setDataForType("dictated words", kPasteboardTypeString));
  ASSERT_TRUE(item.setDataForType("<b>dictated</b>", "text/html"));
  ASSERT_TRUE(clipboard_->publish({item}));
  EXPECT_EQ(clipboard_->foreignItems(), std::nullopt);  // ours, not another's

  int witnessed = 0;
  clipboard_->expectPaste([&] { ++witnessed; });
  EXPECT_EQ(paste("text/html"), "<b>dictated</b>");
  EXPECT_EQ(witnessed, 0);
  for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING"}) {
    EXPECT_EQ(paste(type), "dictated words") << type;
  }
  EXPECT_EQ(witnessed, 1);  // once
  EXPECT_EQ(clipboard_->handOverAtExit(0.1), PasteboardBackend::Handover::noManager);
}

TEST_F(WaylandClipboardTest, ALargeContentReachesAReaderWholeWithoutHoldingTheThread) {
  std::string large;
  for (int i = 0; large.size() < (1U << 20); ++i) large += "line " + std::to_string(i) + " of the copy\n";
  PasteboardItem item;
  ASSERT_TRUE(item.setDataForType(large, kPasteboardTypeString));
  ASSERT_TRUE(clipboard_->publish({item}));
  EXPECT_EQ(paste("text/plain;charset=utf-8"), large);
}

TEST_F(WaylandClipboardTest, AnotherOwnerTakingTheClipboardEndsOursAndIsCounted) {
  PasteboardItem item;
  ASSERT_TRUE(item.setDataForType("dictated words", kPasteboardTypeString));
  ASSERT_TRUE(clipboard_->publish({item}));
  const int before = clipboard_->foreignChanges();
  ASSERT_TRUE(copy("text/plain;charset=utf-8", "copied after"));
  EXPECT_EQ(clipboard_->foreignChanges(), before + 1);
  EXPECT_EQ(clipboard_->handOverAtExit(0.1), PasteboardBackend::Handover::notOwner);
  const auto items = clipboard_->foreignItems();
  ASSERT_TRUE(items.has_value() && !items->empty());
  EXPECT_EQ(items->front().dataForType(kPasteboardTypeString), "copied after");
}

}  // namespace
}  // namespace tavrin::platform::wayland
