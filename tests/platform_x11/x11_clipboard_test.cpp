/*
 * Runs the X11 clipboard backend under a Pasteboard against an Xvfb server of its own, with
 * further client connections playing the other applications. Requests for our selection are
 * answered on the test thread by pump(), so a client that reads from us runs on a second thread
 * while the first one pumps. Reads in the other direction go through the board and ask a
 * ForeignOwner. The paste tests first put text on the board, then register a callback with
 * expectPaste(), and then let clients read, counting which reads call it. The last tests cover
 * handing the contents to a clipboard manager at exit.
 */
#include "platform/x11/x11_clipboard.h"

#include <X11/Xatom.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/desktop/pasteboard.h"
#include "platform/x11/selection_reader.h"
#include "platform_x11/clipboard_manager_stand_in.h"
#include "platform_x11/foreign_owner.h"
#include "platform_x11/xvfb_server.h"

namespace tavrin::platform::x11 {
namespace {

using testing::ClipboardManagerStandIn;
using testing::ForeignOwner;
using testing::XvfbServer;

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    server_ = std::move(*XDisplay::open(xvfb_.display()));
    reader_ = std::move(*XDisplay::open(xvfb_.display()));
    // The clipboard works over two connections, and the board gets a bare pointer to it, so the
    // board has to be detached before the clipboard goes.
    clipboard_ = std::make_unique<X11Clipboard>(*server_, *reader_);
    ASSERT_TRUE(clipboard_->start());
    board_.setBackend(clipboard_.get());
  }
  void TearDown() override { board_.setBackend(nullptr); }

  // What another application reads from us, while this thread serves it.
  SelectionReader::Entries readAsAnotherApplication(const std::vector<std::string>& targets,
                                                    const char* selection = "CLIPBOARD") {
    // convert() blocks for up to 5 seconds until the owner answers, and the owner is pumped by the
    // calling thread. Done on one thread, the read would wait for itself.
    auto result = std::async(std::launch::async, [&] {
      // The connection is opened inside the thread, so no Xlib connection is shared with the
      // thread that pumps.
      auto display = std::move(*XDisplay::open(xvfb_.display()));
      SelectionReader reader(*display);
      SelectionReader::Entries entries;
      for (const auto& target : targets) {
        auto bytes = reader.convert(display->atom(selection), display->atom(target.c_str()), 5);
        // A failed conversion still adds an entry, with the error as its text. The result
        // therefore has one entry per target in the order asked, and tests can index it.
        entries.emplace_back(target, bytes ? *bytes : std::string("<failed: ") + bytes.error().message + ">");
      }
      return entries;
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      if (clipboard_) clipboard_->pump();
    }
    return result.get();
  }

  // Members are destroyed in reverse order: board, clipboard, the two connections, and the server
  // last, so no connection outlives its server.
  XvfbServer xvfb_;
  std::unique_ptr<XDisplay> server_;
  std::unique_ptr<XDisplay> reader_;
  std::unique_ptr<X11Clipboard> clipboard_;
  Pasteboard board_{"x11 test board"};
};

TEST_F(X11ClipboardTest, ReadsEveryTargetOfAnotherOwnerAsBytesAndCountsItsTakeOver) {
  const int before = board_.changeCount();
  // The length is given because the bytes contain zeros, which would end a plain C string: 8 bytes
  // of signature, 4 of length and 4 of "IHDR" make 16.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  ForeignOwner owner(xvfb_.display(), {{"UTF8_STRING", "kept before"}, {"image/png", png}});
  EXPECT_EQ(board_.changeCount(), before + 1);
  EXPECT_EQ(board_.stringForType(), "kept before");
  EXPECT_EQ(board_.dataForType("image/png"), png);
  const auto items = board_.pasteboardItems();
  ASSERT_EQ(items.size(), 1u);
  // The owner offers two targets but the item lists three types: the text also appears under the
  // board's own string type, ahead of the X targets.
  EXPECT_EQ(items.front().types(), (std::vector<std::string>{kPasteboardTypeString, "UTF8_STRING", "image/png"}));
}

TEST_F(X11ClipboardTest, OwnsTheClipboardWithTheTextUnderEveryTextTarget) {
  board_.clearContents();
  ASSERT_TRUE(board_.setString("dictated words"));
  EXPECT_EQ(board_.stringForType(), "dictated words");
  const auto read = readAsAnotherApplication({"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "image/png"});
  EXPECT_EQ(read[0].second, "dictated words");
  EXPECT_EQ(read[1].second, "dictated words");
  EXPECT_EQ(read[2].second, "dictated words");
  // No image was written, so this target is refused. The text comes from the failure branch of
  // readAsAnotherApplication().
  EXPECT_EQ(read[3].second, "<failed: the clipboard owner refused the conversion>");
}

TEST_F(X11ClipboardTest, HandsBackSavedItemsByteForByte) {
  const std::string png("\x89PNG\0\x01\x02", 7);
  std::vector<PasteboardItem> saved;
  {
    ForeignOwner owner(xvfb_.display(), {{"UTF8_STRING", "kept before"}, {"image/png", png}});
    // The items are read while the owner lives. It is gone after this block, so what is written
    // back below has to come from the saved items themselves.
    saved = board_.pasteboardItems();
  }
  board_.clearContents();
  ASSERT_TRUE(board_.writeObjects(saved));
  const auto read = readAsAnotherApplication({"UTF8_STRING", "image/png", "STRING"});
  EXPECT_EQ(read[0].second, "kept before");
  EXPECT_EQ(read[1].second, png);
  // The first owner did not offer STRING; text that is put back is served under the other text
  // targets too.
  EXPECT_EQ(read[2].second, "kept before");
}

TEST_F(X11ClipboardTest, ServesLargeTextInIncrementalSteps) {
  // With pieces of 4096 bytes, a text of at least 100000 bytes needs 25 steps or more.
  clipboard_->setChunkBytes(4096);
  std::string large;
  // The running number makes each stretch of text different, so a lost, repeated or swapped piece
  // shows up in the comparison.
  for (int i = 0; large.size() < 100000; ++i) large += "word " + std::to_string(i) + " ";
  board_.clearContents();
  board_.setString(large);
  const auto read = readAsAnotherApplication({"UTF8_STRING", "UTF8_STRING"});
  EXPECT_EQ(read[0].second.size(), large.size());
  EXPECT_EQ(read[0].second, large);
  EXPECT_EQ(read[1].second, large);  // a second transfer after the first finished
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersCostsABoundedWaitAndReadsAsEmpty) {
  clipboard_->setReadLimit(0.5);
  ForeignOwner silent(xvfb_.display(), {{"UTF8_STRING", "never sent"}}, ForeignOwner::Answers::never);
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(board_.pasteboardItems().empty());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The bound is looser than the 0.5 s limit to leave room for a slow machine, yet four full waits
  // in a row would already break it.
  EXPECT_LT(took, 2.0);
  EXPECT_NE(log.find("tavrin: clipboard: the clipboard owner did not answer within 0.5 s"), std::string::npos) << log;
  // The text stays copyable: this process takes the clipboard back.
  board_.clearContents();
  ASSERT_TRUE(board_.setString("still copyable"));
  EXPECT_EQ(board_.stringForType(), "still copyable");
}

TEST_F(X11ClipboardTest, OnlyARequestForTheTextWhileAPasteIsExpectedWitnessesIt) {
  board_.clearContents();
  ASSERT_TRUE(board_.setString("dictated words"));
  ASSERT_TRUE(board_.witnessesPastes());
  int witnessed = 0;
  // This read comes before expectPaste(), so it must not be remembered and counted when the
  // callback is registered on the next line.
  readAsAnotherApplication({"UTF8_STRING"});
  board_.expectPaste([&] { ++witnessed; });
  EXPECT_EQ(witnessed, 0) << "a request before the keystroke is no paste";
  readAsAnotherApplication({"TARGETS", "image/png"});
  EXPECT_EQ(witnessed, 0) << "a look at the targets, or a refused target, is no paste";
  // Two text targets are asked for in one go, and the count still rises by one: the first request
  // uses up the expectation.
  readAsAnotherApplication({"UTF8_STRING", "STRING"});
  EXPECT_EQ(witnessed, 1) << "the first text request witnesses the paste, once";
  board_.expectPaste([&] { ++witnessed; });
  // The expectation is withdrawn before the read, so the count stays at 1 although text is
  // requested.
  board_.stopExpectingPaste();
  readAsAnotherApplication({"text/plain;charset=utf-8"});
  EXPECT_EQ(witnessed, 1);
}

TEST_F(X11ClipboardTest, UnderABridgeItsCopyOfEachNewTextIsNoPasteEvenBeforeTheKeystroke) {
  clipboard_->setBridged();
  struct Case {
    const char* name;
    bool bridgeReadsBeforeTheKeystroke;
  };
  for (const Case c : {Case{"the bridge copies before the keystroke", true},
                       Case{"the bridge copies while the keystroke waits", false}}) {
    SCOPED_TRACE(c.name);
    board_.clearContents();
    ASSERT_TRUE(board_.setString(std::string("dictated words, ") + c.name));
    int witnessed = 0;
    board_.expectPaste([&] { ++witnessed; });
    // The bridge is a client that stays, reading from one window of its own.
    auto bridgeDisplay = std::move(*XDisplay::open(xvfb_.display()));
    SelectionReader bridgeReader(*bridgeDisplay);
    const auto bridgeReads = [&] {
      return std::async(std::launch::async, [&] {
        SelectionReader::Entries entries;
        // A failed read leaves the entries empty, so a size of 1 below means that the bridge
        // really got the text.
        if (auto bytes = bridgeReader.convert(bridgeDisplay->atom("CLIPBOARD"), bridgeDisplay->atom("UTF8_STRING"), 5)) {
          entries.emplace_back("UTF8_STRING", *bytes);
        }
        return entries;
      });
    };
    const auto served = [&](std::future<SelectionReader::Entries>& read) {
      while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) clipboard_->pump();
      // get() also makes the future invalid, which is how the check after serveEarlyReads() knows
      // whether the read is already finished.
      return read.get().size();
    };
    std::future<SelectionReader::Entries> bridge = bridgeReads();
    if (c.bridgeReadsBeforeTheKeystroke) {
      EXPECT_EQ(served(bridge), 1u);
      EXPECT_EQ(witnessed, 0) << "the bridge's copy is no paste";
    }
    // In the second case the bridge's request is still open here, and nothing else pumps before
    // bridge.get(). This call has to answer it, or the read would run into its 5 second limit and
    // come back empty.
    clipboard_->serveEarlyReads(0.05, 5);
    if (bridge.valid()) {
      ASSERT_EQ(bridge.get().size(), 1u);
    }
    EXPECT_EQ(witnessed, 0);
    // The bridge reading again after the keystroke is no paste either.
    auto again = bridgeReads();
    EXPECT_EQ(served(again), 1u);
    EXPECT_EQ(witnessed, 0) << "a second read from the bridge's window is no paste";
    // This helper opens a connection of its own, so the request comes from a window other than the
    // bridge's and counts as the paste.
    readAsAnotherApplication({"UTF8_STRING"});
    EXPECT_EQ(witnessed, 1) << "the paste's read after the keystroke witnesses it";
  }
}

TEST_F(X11ClipboardTest, PrimaryIsLentTheTextForOnePasteAndThenGivenBack) {
  struct Case {
    const char* name;
    bool selectedBefore;
  };
  // Nothing selected first: once given back, a selection stays served from here.
  for (const Case c : {Case{"nothing selected", false}, Case{"words selected in another window", true}}) {
    SCOPED_TRACE(c.name);
    // Declared outside the if, so that the other selection's owner stays alive until the end of
    // the case and can answer again after the loan.
    std::unique_ptr<ForeignOwner> selected;
    if (c.selectedBefore) {
      selected = std::make_unique<ForeignOwner>(xvfb_.display(), ForeignOwner::Entries{{"UTF8_STRING", "selected"}},
                                                ForeignOwner::Answers::yes, "PRIMARY");
    }
    board_.clearContents();
    ASSERT_TRUE(board_.setString("dictated words"));
    bool witnessed = false;
    board_.expectPaste([&] { witnessed = true; });
    ASSERT_TRUE(clipboard_->lendPrimary());
    EXPECT_EQ(readAsAnotherApplication({"UTF8_STRING"}, "PRIMARY")[0].second, "dictated words");
    EXPECT_TRUE(witnessed) << "the terminal's request for PRIMARY is the paste";
    // One read of the text ends the loan; the test makes no call to give PRIMARY back.
    EXPECT_FALSE(clipboard_->primaryLent());
    const std::string after = readAsAnotherApplication({"UTF8_STRING"}, "PRIMARY")[0].second;
    if (c.selectedBefore) {
      EXPECT_EQ(after, "selected");
    } else {
      // With no earlier selection PRIMARY must have no owner at all, so the server is asked
      // directly. The text of the read is only shown on failure.
      EXPECT_EQ(XGetSelectionOwner(server_->get(), XA_PRIMARY), static_cast<::Window>(None)) << after;
    }
  }
}

TEST_F(X11ClipboardTest, AtExitAClipboardManagerKeepsWhatThisProcessOwns) {
  const std::string png("\x89PNG\0\x01\x02", 7);
  PasteboardItem item;
  item.setDataForType("kept before", kPasteboardTypeString);
  item.setDataForType(png, "image/png");
  board_.clearContents();
  ASSERT_TRUE(board_.writeObjects({item}));
  // No manager is running yet, so the outcome is noManager and the contents stay with this process
  // for the second attempt.
  EXPECT_EQ(board_.handOverAtExit(0.5), PasteboardBackend::Handover::noManager);

  ClipboardManagerStandIn manager(xvfb_.display());
  EXPECT_EQ(board_.handOverAtExit(5), PasteboardBackend::Handover::saved);
  EXPECT_EQ(manager.saveRequests(), 1);
  // The board lets go of its pointer first, then the clipboard goes, and then the connection it
  // was built on. TearDown() clears the backend again, which changes nothing.
  board_.setBackend(nullptr);
  clipboard_.reset();
  server_.reset();  // this process is gone: the manager serves the clipboard now
  const auto read = readAsAnotherApplication({"UTF8_STRING", "image/png"});
  EXPECT_EQ(read[0].second, "kept before");
  EXPECT_EQ(read[1].second, png);
}

TEST_F(X11ClipboardTest, NothingIsHandedOverWhileAnotherApplicationOwnsTheClipboard) {
  ClipboardManagerStandIn manager(xvfb_.display());
  ForeignOwner owner(xvfb_.display(), {{"UTF8_STRING", "theirs"}});
  EXPECT_EQ(board_.handOverAtExit(1), PasteboardBackend::Handover::notOwner);
  // Not being the owner has to be noticed before the manager is asked: a save request here would
  // make it store another application's text.
  EXPECT_EQ(manager.saveRequests(), 0);
}

}  // namespace
}  // namespace tavrin::platform::x11
