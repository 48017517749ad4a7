// Takes delivered on a real X server (Xvfb): the X11 desktop's clipboard,
// paste keystroke and front application under the controller's delivery and
// paste confirmation, into clients that paste (Control+V, a terminal's
// Control+Shift+V, xterm's Shift+Insert) or never ask for the text. The
// user's earlier clipboard (a text, a 1 MiB text, an image) must be there
// afterwards exactly when the paste was confirmed; otherwise the dictated
// text stays copyable and the status says so.
#if defined(TAVRIN_HAVE_X11)

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>

#include "controller/paste_confirmation.h"
#include "controller/text_delivery.h"
#include "controller_fixture.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/workspace.h"
#include "platform/x11/selection_reader.h"
#include "platform/x11/x11_desktop.h"
#include "platform_x11/foreign_owner.h"
#include "platform_x11/paste_client.h"
#include "platform_x11/xvfb_server.h"

namespace tavrin::testing {
namespace {

using platform::x11::SelectionReader;
using platform::x11::XDisplay;

// The entries pair a clipboard target with its bytes, so a content is compared target by target
// after a take.
struct Earlier {
  const char* name;
  ForeignOwner::Entries entries;
};

// Built once and shared by the takes. The large text is made of numbered lines and cut to exactly
// 1,048,576 bytes, so a lost, repeated or swapped piece shows up in the byte comparison.
const std::vector<Earlier>& earlierContents() {
  static const std::vector<Earlier> contents = [] {
    std::string large;
    for (int i = 0; large.size() < (1U << 20); ++i) large += "line " + std::to_string(i) + " of the copy\n";
    large.resize(1U << 20);
    // The explicit length keeps the zero bytes; built from the bare literal, the string would end
    // at the first of them, after 8 bytes.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);
    return std::vector<Earlier>{{"a text", {{"UTF8_STRING", "kept before"}}},
                                {"a 1 MiB text", {{"UTF8_STRING", large}}},
                                {"an image", {{"image/png", png}}}};
  }();
  return contents;
}

struct ClientKind {
  const char* name;
  const char* windowClass;
  PasteClient::Pastes pastes;
  PasteClient::Activation activation;
  bool confirms;  // whether it asks for the text
};

struct Counts {
  int takes = 0;
  int sure = 0;
  int received = 0;
  int earlierKept = 0;
  int textLeftCopyable = 0;
  int saidCopied = 0;
};

// Runs delivery and confirmation against a real X server. The desktop's events are served by
// realLoop_, so each wait must pump that loop; a plain sleep would stall the clipboard and the
// confirmation.
class X11PasteRoadTest : public ControllerTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    // A connection apart from the desktop's own, used to activate windows the way another program
    // would.
    person_ = std::move(*XDisplay::open(xvfb_.display()));
    auto started = platform::x11::X11Desktop::start(xvfb_.display());
    ASSERT_TRUE(started) << started.error().message;
    desktop_ = std::move(*started);
    dictation_ = &make();
    confirmation_ = std::make_unique<PasteConfirmation>(*dictation_);
    delivery_ = std::make_unique<TextDelivery>(*dictation_, *confirmation_);
  }

  // Takes things down in reverse order of use: delivery refers to the confirmation, and both work
  // over the desktop. The server and the loop are members declared earlier, so they outlast all
  // three.
  void TearDown() override {
    delivery_.reset();
    confirmation_.reset();
    desktop_.reset();
  }

  // Every target of the clipboard as another application reads it, while this process serves it.
  std::map<std::string, std::string> readClipboard(const std::vector<std::string>& targets) {
    // The read runs on its own thread and connection because this process may own the clipboard.
    // Waiting for it here without pumping the loop would leave the request unanswered until the 5
    // s timeout.
    auto result = std::async(std::launch::async, [&] {
      auto display = std::move(*XDisplay::open(xvfb_.display()));
      SelectionReader reader(*display);
      std::map<std::string, std::string> read;
      for (const auto& target : targets) {
        auto bytes = reader.convert(display->atom("CLIPBOARD"), display->atom(target.c_str()), 5);
        // A refused target still gets an entry, so the later lookups with at() find it, and the
        // marker matches none of the earlier contents.
        read[target] = bytes ? *bytes : std::string("<refused>");
      }
      return read;
    });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) realLoop_.pumpOnce(0.005);
    return result.get();
  }

  // One take's text into the client, the earlier content on the clipboard before it.
  void take(PasteClient& client, const ClientKind& kind, long pid, const Earlier& earlier, const std::string& text,
            Counts& counts) {
    {
      // The owner lives only inside this block. When the clipboard is read further down it is
      // gone, so earlier content found there must have been put back by this process.
      ForeignOwner owner(xvfb_.display(), earlier.entries);
      client.activate(person_->get(), kind.activation);
      // Activation takes effect in the server's own time. Preparing sooner could pick up no target
      // or the wrong one.
      ASSERT_TRUE(realLoop_.runUntil(
          [&] {
            const auto front = platform::Workspace::shared().frontmostApplication();
            return front && front->pid == pid;
          },
          3));
      delivery_->prepare(platform::Workspace::shared().frontmostApplication(), TextDelivery::Practice::none);
      // Clears the outcome of the previous take; otherwise its pasteEventSent would satisfy the
      // wait below before this text was delivered.
      dictation_->take.setOutcome(TakeOutcome::textReady);
      const std::size_t received = client.received().size();
      delivery_->paste(text);
      // The text is ours once delivered; the earlier owner can go.
      ASSERT_TRUE(realLoop_.runUntil([&] { return dictation_->take.outcome() == TakeOutcome::pasteEventSent; }, 5));
      // Both must be settled: the wait for the client's request, and the restore that follows a
      // confirmed paste. Reading earlier could catch the clipboard halfway.
      ASSERT_TRUE(realLoop_.runUntil(
          [&] { return !confirmation_->awaitingPaste() && !confirmation_->restorePending(); }, 5));
      const auto got = client.received();
      // Needs a new entry as well as the text, so an older paste does not count. The text is
      // searched for rather than compared, since a joined take may start with an added space.
      if (got.size() > received && got.back().find(text) != std::string::npos) ++counts.received;
    }
    ++counts.takes;
    // The log holds lines from earlier takes too, so the last one belongs to this take. No line at
    // all counts as not sure.
    const auto checks = linesWith("confidence=");
    const bool sure = !checks.empty() && checks.back().find("confidence=sure") != std::string::npos;
    if (sure) ++counts.sure;
    // UTF8_STRING is read even for the image, because the dictated text would be found there.
    // After a restored image it should be refused, which counts as no text left.
    std::vector<std::string> targets = {"UTF8_STRING"};
    for (const auto& [target, bytes] : earlier.entries) {
      if (target != "UTF8_STRING") targets.push_back(target);
    }
    const auto read = readClipboard(targets);
    bool kept = true;
    // Every entry must match byte for byte; one differing or refused target means the earlier
    // clipboard was not kept.
    for (const auto& [target, bytes] : earlier.entries) kept = kept && read.at(target) == bytes;
    const bool textLeft = read.at("UTF8_STRING").find(text) != std::string::npos;
    if (kept) ++counts.earlierKept;
    if (textLeft) ++counts.textLeftCopyable;
    // The headline and the result pill must agree before the take counts as having told the user.
    if (dictation_->statusLine.headline == "Copied" && confirmation_->resultPill &&
        confirmation_->resultPill->kind == ResultKind::unsure) {
      ++counts.saidCopied;
    }
    // The earlier clipboard is back exactly when the paste was confirmed.
    EXPECT_EQ(kept, sure) << earlier.name;
    EXPECT_EQ(textLeft, !sure) << earlier.name;
    EXPECT_EQ(dictation_->statusLine.headline, sure ? "Typed" : "Copied");
  }

  Counts runTakes(const ClientKind& kind, int count) {
    // The number only has to be the same for the client's window and for the front application
    // that take() waits for.
    const long pid = 7000 + static_cast<long>(kind.pastes);
    PasteClient client(xvfb_.display(), kind.windowClass, pid, kind.pastes);
    Counts counts;
    // A failed ASSERT inside take() returns from that method alone, so the loop checks for it and
    // stops instead of repeating the failure.
    for (int i = 0; i < count && !HasFatalFailure(); ++i) {
      // Cycles through the three contents: 20 takes use the text and the large text 7 times each
      // and the image 6 times, and 6 takes use each twice.
      const auto& earlier = earlierContents()[static_cast<std::size_t>(i) % earlierContents().size()];
      take(client, kind, pid, earlier, "take " + std::to_string(i) + " of dictated words.", counts);
    }
    std::cout << kind.name << ": takes=" << counts.takes << " sure=" << counts.sure << " received=" << counts.received
              << " earlier_kept=" << counts.earlierKept << " text_left_copyable=" << counts.textLeftCopyable
              << " said_copied=" << counts.saidCopied << "\n";
    return counts;
  }

  XvfbServer xvfb_;
  // Declared after the server, so this connection closes before the server goes away; members are
  // destroyed in reverse order.
  std::unique_ptr<XDisplay> person_;
  platform::RunLoop realLoop_;
  // Makes realLoop_ the main run loop for the fixture's lifetime. It holds a reference, so it must
  // stay declared after the loop.
  platform::MainRunLoopOverride realOverride_{realLoop_};
  std::unique_ptr<platform::x11::X11Desktop> desktop_;
  Dictation* dictation_ = nullptr;
  std::unique_ptr<PasteConfirmation> confirmation_;
  std::unique_ptr<TextDelivery> delivery_;
};

TEST_F(X11PasteRoadTest, TwentyTakesIntoAClientThatPastesOnControlVKeepTheClipboardEveryTime) {
  const Counts counts = runTakes({"pasting client", "PasteTarget", PasteClient::Pastes::onControlV,
                                  PasteClient::Activation::windowManager, true},
                                 20);
  EXPECT_EQ(counts.sure, 20);
  EXPECT_EQ(counts.received, 20);
  EXPECT_EQ(counts.earlierKept, 20);
}

// With focusOnly activation the front application must be recognised without a window manager's
// help, and the keystroke must be the terminal's chord.
TEST_F(X11PasteRoadTest, TwentyTakesIntoATerminalWithoutAWindowManagerKeepTheClipboardEveryTime) {
  const Counts counts = runTakes({"terminal", "kitty", PasteClient::Pastes::onControlShiftV,
                                  PasteClient::Activation::focusOnly, true},
                                 20);
  EXPECT_EQ(counts.sure, 20);
  EXPECT_EQ(counts.received, 20);
  EXPECT_EQ(counts.earlierKept, 20);
}

// This client pastes from PRIMARY, while earlierKept is measured on CLIPBOARD: lending the text
// through one must still end with the other restored.
TEST_F(X11PasteRoadTest, XtermPastesThroughALentPrimaryAndKeepsTheClipboard) {
  const Counts counts =
      runTakes({"xterm", "XTerm", PasteClient::Pastes::onShiftInsert, PasteClient::Activation::windowManager, true},
               6);
  EXPECT_EQ(counts.sure, 6);
  EXPECT_EQ(counts.received, 6);
  EXPECT_EQ(counts.earlierKept, 6);
}

// Without a request for the text there is no confirmation, so the earlier content is not put back.
// The dictated text must remain readable in all 20 takes, the image ones included.
TEST_F(X11PasteRoadTest, TwentyTakesIntoAClientThatNeverAsksLeaveTheTextCopyableAndSaySo) {
  const Counts counts = runTakes({"never-pasting client", "Viewer", PasteClient::Pastes::never,
                                  PasteClient::Activation::windowManager, false},
                                 20);
  EXPECT_EQ(counts.sure, 0);
  EXPECT_EQ(counts.received, 0);
  EXPECT_EQ(counts.earlierKept, 0);
  EXPECT_EQ(counts.textLeftCopyable, 20);
  EXPECT_EQ(counts.saidCopied, 20);
}

}  // namespace
}  // namespace tavrin::testing

#endif
