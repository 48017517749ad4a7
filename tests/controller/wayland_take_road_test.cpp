// Whole takes on a headless sway with XWayland, run as an unprivileged user,
// into a native Wayland window: the application's own road (the composition
// root, the shortcut's toggle, the worker's reply) over the real X11 desktop
// on XWayland and the Wayland desktop laid over it. The user's clipboard is
// set with wl-copy before each take and read with wl-paste after it. foot
// pastes on its terminal chord and asks for the text (the witness); foot
// under another app id takes Control+V as a plain key and never asks, so its
// takes must end "Copied" with the text left on the clipboard.
#if defined(TAVRIN_HAVE_WAYLAND)

#include <gtest/gtest.h>

#include <future>

#include "controller/data_control_takes.h"
#include "controller/compositor_desktops.h"
#include "controller/take_fixture.h"
#include "platform/desktop/workspace.h"
#include "platform/wayland/wayland_desktop.h"
#include "platform/x11/x11_desktop.h"
#include "platform_wayland/sway_session.h"
#include "platform_x11/paste_client.h"

namespace tavrin::testing {
// Named: in a unity batch its helpers meet the X11 paste road's of the same names.
namespace wayland_take_road {

using data_control_takes::Counts;
using data_control_takes::Earlier;
using data_control_takes::earlierContents;
using data_control_takes::say;

class WaylandTakeRoadTest : public TakeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSwayDesktops(sway_, x11_, wayland_));
    ASSERT_EQ(wayland_->describe(), "clipboard=data-control keystroke=virtual-keyboard front=sway");
  }

  void TearDown() override {
    assembly_.reset();
    wayland_.reset();
    x11_.reset();
  }

  // foot under `appId`, writing what reaches its terminal into `received`.
  pid_t startFoot(const std::string& appId) {
    const pid_t pid = sway_.spawn({"foot", "--app-id=" + appId, "sh", "-c",
                                   "stty raw -echo; exec cat > '" + received().string() + "'"},
                                  "foot.log");
    EXPECT_TRUE(pumpUntil(
        [&] {
          const auto front = platform::Workspace::shared().frontmostApplication();
          return front && front->pid == pid && std::filesystem::exists(received());
        },
        10))
        << readFile(sway_.folder() / "foot.log");
    return pid;
  }

  std::filesystem::path received() const { return sway_.folder() / "received.txt"; }
  // Everything the window in front received so far.
  std::string receivedText() const {
    if (!xReceived_) return readFile(received());
    std::string all;
    for (const auto& got : xReceived_()) all += got;
    return all;
  }

  // wl-paste's read, while the loop serves the clipboard this process may own.
  std::optional<std::string> paste(const std::string& type) {
    auto read = std::async(std::launch::async, [&] { return sway_.run({"wl-paste", "--no-newline", "--type", type}); });
    while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) loop_.pumpOnce(0.005);
    return read.get();
  }

  // The person copies `earlier` with wl-copy; true once the clipboard holds it.
  bool copy(const Earlier& earlier) {
    const auto file = sway_.folder() / "copied";
    std::ofstream(file, std::ios::binary) << earlier.bytes;
    sway_.spawn({"wl-copy", "--foreground", "--type", earlier.type}, "wl-copy.log", file);
    return waitFor([&] { return paste(earlier.type) == earlier.bytes; }, 5);
  }

  void take(const Earlier& earlier, const std::string& text, Counts& counts) {
    ASSERT_TRUE(copy(earlier)) << earlier.name;
    const std::size_t before = receivedText().size();
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    ASSERT_TRUE(dictation().recording());
    run(0.5);
    dictation().toggle();
    reply(result(text));
    // The witness comes (or its window closes) in real time, and so does the restore: the
    // compositor may still be handing the text to the window, as on a person's desktop.
    ASSERT_TRUE(pumpUntil([&] {
      return dictation().take.outcome() == TakeOutcome::pasteEventSent && !confirmation_->awaitingPaste();
    }, 10)) << rawValue(dictation().take.outcome());
    runInRealTime(PasteConfirmation::restoreDelay + 1.0, [&] { return !confirmation_->restorePending(); });
    ASSERT_FALSE(confirmation_->restorePending());
    ++counts.takes;
    // A paste that was asked for reaches the terminal.
    waitFor([&] { return receivedText().find(text, before) != std::string::npos; },
            confirmation_->resultPill && confirmation_->resultPill->kind == ResultKind::sure ? 3 : 0.3);
    if (receivedText().find(text, before) != std::string::npos) ++counts.received;
    const bool sure = dictation().statusLine.headline == "Typed";
    if (sure) ++counts.sure;
    // The compositor takes the restored selection in its own time.
    const bool kept = waitFor([&] { return paste(earlier.type) == earlier.bytes; }, sure ? 3 : 0);
    // A take joined to the one before it starts with a space.
    const bool textLeft = paste("text/plain;charset=utf-8").value_or("").find(text) != std::string::npos;
    if (kept) ++counts.earlierKept;
    if (textLeft) ++counts.textLeftCopyable;
    if (dictation().statusLine.headline == "Copied" && confirmation_->resultPill &&
        confirmation_->resultPill->kind == ResultKind::unsure) {
      ++counts.saidCopied;
    }
    // The earlier clipboard is back exactly when the paste was confirmed.
    EXPECT_EQ(kept, sure) << earlier.name;
    EXPECT_EQ(textLeft, !sure) << earlier.name;
  }

  Counts runTakes(const std::string& appId, int count) {
    build();
    startFoot(appId);
    return takes(appId, count);
  }

  Counts takes(const std::string& name, int count) {
    Counts counts;
    for (int i = 0; i < count && !HasFatalFailure(); ++i) {
      const auto& earlier = earlierContents()[static_cast<std::size_t>(i) % earlierContents().size()];
      take(earlier, "take " + std::to_string(i) + " of dictated words.", counts);
    }
    say(name, counts);
    return counts;
  }

  SwaySession sway_{home_.path()};
  std::unique_ptr<platform::x11::X11Desktop> x11_;
  std::unique_ptr<platform::wayland::WaylandDesktop> wayland_;
  std::function<std::vector<std::string>()> xReceived_;  // an X window's, when one is in front
};

TEST_F(WaylandTakeRoadTest, TenTakesIntoANativeTerminalArriveAndGiveTheClipboardBack) {
  const Counts counts = runTakes("foot", 10);
  EXPECT_EQ(counts.takes, 10);
  EXPECT_EQ(counts.sure, 10);
  EXPECT_EQ(counts.received, 10);
  EXPECT_EQ(counts.earlierKept, 10);
  // The restored clipboard is served by this process: nothing keeps it after
  // the process ends, so quitting must not say it was saved.
  confirmation_->handOverAtExit();
  const auto handover = linesWith("handover");
  ASSERT_EQ(handover.size(), 1U);
  EXPECT_NE(handover.front().find("result=no-manager"), std::string::npos) << handover.front();
}

TEST_F(WaylandTakeRoadTest, ANativeWindowThatNeverPastesLeavesTheTextCopiedAndSaysSo) {
  const Counts counts = runTakes("viewer", 3);
  EXPECT_EQ(counts.takes, 3);
  EXPECT_EQ(counts.sure, 0);
  EXPECT_EQ(counts.received, 0);
  EXPECT_EQ(counts.textLeftCopyable, 3);
  EXPECT_EQ(counts.saidCopied, 3);
  // The chord did reach it: Control+V is a plain key to it.
  const std::string got = readFile(received());
  EXPECT_EQ(std::count(got.begin(), got.end(), '\x16'), 3);
}

// An X window under XWayland keeps the X11 keystroke; the compositor bridges
// the Wayland clipboard to it, and its request for the text is the witness.
// An X terminal that pastes PRIMARY on Shift+Insert (xterm) is lent PRIMARY
// on the X server, as on X11: the compositor fills no PRIMARY from our clipboard.
TEST_F(WaylandTakeRoadTest, AnXWindowUnderXWaylandStillGetsItsPasteAndTheClipboardBack) {
  struct Case {
    const char* windowClass;
    PasteClient::Pastes pastes;
  };
  const Case cases[] = {{"PasteTarget", PasteClient::Pastes::onControlV}, {"XTerm", PasteClient::Pastes::onShiftInsert}};
  build();
  auto person = std::move(*platform::x11::XDisplay::open(sway_.xDisplay()));
  long pid = 7100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windowClass);
    const long clientPid = ++pid;
    PasteClient client(sway_.xDisplay(), c.windowClass, clientPid, c.pastes);
    client.activate(person->get(), PasteClient::Activation::windowManager);
    ASSERT_TRUE(pumpUntil(
        [&] {
          const auto front = platform::Workspace::shared().frontmostApplication();
          return front && front->pid == clientPid;
        },
        10));
    xReceived_ = [&client] { return client.received(); };
    const Counts counts = takes(c.windowClass, 3);
    xReceived_ = nullptr;
    EXPECT_EQ(counts.sure, 3);
    EXPECT_EQ(counts.received, 3);
    EXPECT_EQ(counts.earlierKept, 3);
  }
}

}  // namespace wayland_take_road
}  // namespace tavrin::testing

#endif
