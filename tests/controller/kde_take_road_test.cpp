// Whole takes on a headless KWin (KDE's compositor, `kwin_wayland
// --virtual`, with XWayland) into a native Wayland window (a GTK 3 text
// view): the application's own road over the real X11 desktop on XWayland
// and the Wayland desktop laid over it. KWin offers data-control but no
// virtual keyboard: the text goes through the Wayland clipboard and the paste
// chord through the RemoteDesktop portal, typed by KDE's own portal backend
// (KWin's fake input). Two front ends stand before that backend: the stand-in
// portal, which answers earlier key calls after later ones, and the
// desktop's own (xdg-desktop-portal), which on KDE lends the keyboard
// without asking the person. Nothing names the focused native window: the
// chord is Ctrl+V. The person's clipboard is set with wl-copy before each
// take and read with wl-paste after it. A window whose paste keys do nothing
// never asks for the text: its takes must end "Copied" with the text left
// on the clipboard. The backup chord, bound through KDE's GlobalShortcuts
// portal (KWin's own global shortcuts), is pressed on KWin's keyboard.
#if defined(TAVRIN_HAVE_WAYLAND) && defined(TAVRIN_HAVE_SDBUS)

#include <gtest/gtest.h>

#include <future>

#include "controller/compositor_desktops.h"
#include "controller/data_control_takes.h"
#include "controller/lent_keyboard_road.h"
#include "controller/take_fixture.h"
#include "platform/dbus/remote_desktop_portal.h"
#include "platform/desktop/workspace.h"
#include "platform/wayland/wayland_desktop.h"
#include "platform/x11/x11_desktop.h"
#include "platform_dbus/stand_in_shortcuts_portal.h"
#include "platform_wayland/kwin_session.h"

namespace tavrin::testing {
// Named: in a unity batch its helpers meet the other roads' of the same names.
namespace kde_take_road {

using platform::dbus::RemoteDesktopPortal;

constexpr unsigned long kControlL = 0xffe3;
constexpr unsigned long kAltL = 0xffe9;
constexpr unsigned long kSpace = 0x20;

using data_control_takes::Counts;
using data_control_takes::Earlier;
using data_control_takes::earlierContents;
using data_control_takes::say;

class KdeTakeRoadTest : public TakeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kwin_.running()) << kwin_.log();
    ASSERT_TRUE(kwin_.startPortals(frontEnd_ == FrontEnd::desktops))
        << readFile(kwin_.folder() / "portal-kde.log") << readFile(kwin_.folder() / "portal.log");
    if (frontEnd_ == FrontEnd::standIn) {
      portalLog_ = kwin_.folder() / "stand-in.log";
      kwin_.spawn({"/usr/bin/python3",
                   std::string(std::getenv("TAVRIN_SOURCE_DIR")) + "/tools/portal-stand-in/remote_desktop_portal.py",
                   "--kde", "--log", portalLog_.string(), "--state", (kwin_.folder() / "stand-in.state").string()},
                  "stand-in.err");
      ASSERT_TRUE(waitFor([&] { return readFile(portalLog_).find("ready") != std::string::npos; }, 10))
          << readFile(kwin_.folder() / "stand-in.err");
    }
    ASSERT_NO_FATAL_FAILURE(startDesktops(kwin_.xDisplay(), {kwin_.waylandSocket(), {}}, x11_, wayland_));
    ASSERT_EQ(wayland_->describe(), "clipboard=data-control keystroke=none front=none");
    ASSERT_TRUE(wayland_->wantsLentKeyboard());
  }

  void TearDown() override {
    assembly_.reset();
    wayland_.reset();
    portal_.reset();
    x11_.reset();
  }

  // The portal's keyboard lent to the Wayland desktop; true once it is ready.
  bool lendKeyboard() {
    auto started = lendPortalKeyboard(kwin_.busAddress(), {}, {}, *wayland_);
    if (!started) return false;
    portal_ = std::move(*started);
    return pumpUntil([&] { return portal_->state() != RemoteDesktopPortal::State::asking; }, 30) && portal_->ready();
  }

  // A native GTK 3 window with a text view (`options`), writing its text into `received`.
  void startTextWindow(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(std::getenv("TAVRIN_SOURCE_DIR")) +
                                         "/tests/platform_wayland/text_window.py",
                                     received().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    kwin_.spawn(argv, "text-window.log", {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"});
    ASSERT_TRUE(typedInto(20)) << readFile(kwin_.folder() / "text-window.log");
    // Nothing X names is in front: the target is unknown.
    ASSERT_FALSE(platform::Workspace::shared().frontmostApplication());
  }

  PersonAtWindow person() {
    return {[this](unsigned long keysym, bool down) { return kwin_.key(keysym, down); },
            [this] { return receivedText(); }};
  }
  bool typedInto(double seconds) {
    return person().typedInto([&] { return std::filesystem::exists(received()); }, seconds);
  }
  bool noKeyLeftDown() { return person().noKeyLeftDown(); }

  std::filesystem::path received() const { return kwin_.folder() / "received.txt"; }
  std::string receivedText() const { return readFile(received()); }

  // wl-paste's read, while the loop serves the clipboard this process may own.
  std::optional<std::string> paste(const std::string& type) {
    auto read = std::async(std::launch::async, [&] {
      return kwin_.run({"/bin/sh", "-c", "exec wl-paste --no-newline --type '" + type + "' > '" +
                                             (kwin_.folder() / "pasted").string() + "'"},
                       "wl-paste.log");
    });
    while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) loop_.pumpOnce(0.005);
    if (!read.get()) return std::nullopt;
    return readFile(kwin_.folder() / "pasted");
  }

  // The person copies `earlier` with wl-copy; true once the clipboard holds it.
  bool copy(const Earlier& earlier) {
    const auto file = kwin_.folder() / "copied";
    std::ofstream(file, std::ios::binary) << earlier.bytes;
    kwin_.spawn({"/bin/sh", "-c", "exec wl-copy --foreground --type '" + std::string(earlier.type) + "' < '" +
                                      file.string() + "'"},
                "wl-copy.log");
    return waitFor([&] { return paste(earlier.type) == earlier.bytes; }, 5);
  }

  // One take of `text`, started and stopped by `toggle` (the shortcut's tap by default).
  void take(const Earlier& earlier, const std::string& text, Counts& counts,
            const std::function<void(bool recording)>& toggle = nullptr) {
    ASSERT_TRUE(copy(earlier)) << earlier.name;
    const std::size_t before = receivedText().size();
    const auto press = [&](bool recording) {
      if (toggle) return toggle(recording);
      dictation().take.setActivationSource("primary");
      dictation().toggle();
    };
    press(true);
    ASSERT_TRUE(dictation().recording());
    run(0.5);
    press(false);
    ASSERT_FALSE(dictation().recording());
    reply(result(text));
    // The witness comes (or its window closes) in real time; the restore's delay then passes at once.
    ASSERT_TRUE(pumpUntil([&] {
      return dictation().take.outcome() == TakeOutcome::pasteEventSent && !confirmation_->awaitingPaste();
    }, 10)) << rawValue(dictation().take.outcome());
    ++counts.takes;
    const bool sure = dictation().statusLine.headline == "Typed";
    if (sure) ++counts.sure;
    // GTK drops a read the clipboard's next owner overtakes and pastes that
    // one instead: the window reads in real time, which the restore's delay
    // leaves it, before the manual clock passes that delay at once.
    const auto arrived = [&] { return receivedText().find(text, before) != std::string::npos; };
    pumpUntil(arrived, sure ? 5 : 0.5);
    if (arrived()) ++counts.received;
    run(PasteConfirmation::restoreDelay + 0.2, [&] { return !confirmation_->restorePending(); });
    ASSERT_FALSE(confirmation_->restorePending());
    // The compositor takes the restored selection in its own time.
    const bool kept = waitFor([&] { return paste(earlier.type) == earlier.bytes; }, sure ? 3 : 0);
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

  Counts takes(const std::string& name, int count) {
    Counts counts;
    for (int i = 0; i < count && !HasFatalFailure(); ++i) {
      const auto& earlier = earlierContents()[static_cast<std::size_t>(i) % earlierContents().size()];
      take(earlier, "take " + std::to_string(i) + " of dictated words.", counts);
    }
    say(name, counts);
    return counts;
  }

  // Every take typed, its words in the window, the clipboard back, no key left down.
  void expectAllTyped(const Counts& counts, int takes) {
    EXPECT_EQ(counts.takes, takes);
    EXPECT_EQ(counts.sure, takes);
    EXPECT_EQ(counts.received, takes) << receivedText();
    EXPECT_EQ(counts.earlierKept, takes);
    EXPECT_TRUE(noKeyLeftDown()) << receivedText();
  }

  void buildOnWayland() {
    displaySession_ = DisplaySession::wayland;
    build();
  }

  enum class FrontEnd { standIn, desktops, none };
  FrontEnd frontEnd_ = FrontEnd::standIn;
  KWinSession kwin_{home_.path()};
  std::filesystem::path portalLog_;
  std::unique_ptr<platform::x11::X11Desktop> x11_;
  std::unique_ptr<platform::wayland::WaylandDesktop> wayland_;
  std::unique_ptr<RemoteDesktopPortal> portal_;
};

TEST_F(KdeTakeRoadTest, TenTakesArriveInANativeGtkWindowThroughAPortalThatReorders) {
  ASSERT_TRUE(lendKeyboard()) << readFile(portalLog_);
  EXPECT_EQ(wayland_->describe(), "clipboard=data-control keystroke=portal front=none");
  buildOnWayland();
  ASSERT_NO_FATAL_FAILURE(startTextWindow());
  expectAllTyped(takes("GTK 3 on KWin through the stand-in portal", 10), 10);
  // Each chord went out as Ctrl+V, each key answered before the next was sent.
  const std::string lines = readFile(portalLog_);
  std::size_t chords = 0;
  const std::string chord = "key 0xffe3 1\nkey 0x76 1\nkey 0x76 0\nkey 0xffe3 0\n";
  for (auto at = lines.find(chord); at != std::string::npos; at = lines.find(chord, at + 1)) ++chords;
  EXPECT_EQ(chords, 10U) << lines;
}

TEST_F(KdeTakeRoadTest, ANativeWindowThatNeverPastesLeavesTheTextCopiedAndSaysSo) {
  ASSERT_TRUE(lendKeyboard()) << readFile(portalLog_);
  buildOnWayland();
  ASSERT_NO_FATAL_FAILURE(startTextWindow({"--no-paste"}));
  const Counts counts = takes("GTK 3 that never pastes, on KWin", 3);
  EXPECT_EQ(counts.takes, 3);
  EXPECT_EQ(counts.sure, 0);
  EXPECT_EQ(counts.received, 0);
  EXPECT_EQ(counts.textLeftCopyable, 3);
  EXPECT_EQ(counts.saidCopied, 3);
  EXPECT_TRUE(noKeyLeftDown()) << receivedText();
}

// The desktop's own portal front end before KDE's backend, as a person's
// Plasma session has it: the keyboard is lent without a question.
class KdeRealPortalTakeTest : public KdeTakeRoadTest {
 protected:
  KdeRealPortalTakeTest() { frontEnd_ = FrontEnd::desktops; }

  // The person presses Control+Alt+Space on KWin's keyboard; true once the take's recording is `recording`.
  bool pressChord(bool recording) {
    for (const unsigned long key : {kControlL, kAltL, kSpace}) {
      if (!kwin_.key(key, true)) return false;
    }
    for (const unsigned long key : {kSpace, kAltL, kControlL}) {
      if (!kwin_.key(key, false)) return false;
    }
    return pumpUntil([&] { return dictation().recording() == recording; }, 10);
  }
};

TEST_F(KdeRealPortalTakeTest, TenTakesArriveInANativeGtkWindow) {
  ASSERT_TRUE(lendKeyboard()) << readFile(kwin_.folder() / "portal.log");
  buildOnWayland();
  ASSERT_NO_FATAL_FAILURE(startTextWindow());
  expectAllTyped(takes("GTK 3 on KWin through the desktop's portal", 10), 10);
}

// The backup chord bound in KWin's own global shortcuts through KDE's
// portal, pressed on KWin's keyboard while a native window has the focus:
// each press starts or stops a take, whose words are typed into the window.
TEST_F(KdeRealPortalTakeTest, TheBackupChordBoundByTheDesktopStartsAndStopsTakes) {
  ASSERT_TRUE(lendKeyboard()) << readFile(kwin_.folder() / "portal.log");
  shortcutsPortalBus_ = kwin_.busAddress();
  buildOnWayland();
  dictation().services.shortcuts.installHotKeyHandler();
  dictation().services.shortcuts.registerShortcut();
  ASSERT_TRUE(pumpUntil([&] { return !linesWith("portal state=").empty(); }, 30));
  const auto bound = linesWith("portal state=bound");
  ASSERT_EQ(bound.size(), 1u) << readFile(kwin_.folder() / "portal-kde.log");
  EXPECT_NE(bound[0].find("trigger=Ctrl+Alt+Space"), std::string::npos) << bound[0];
  ASSERT_NO_FATAL_FAILURE(startTextWindow());
  Counts counts;
  for (int i = 0; i < 3 && !HasFatalFailure(); ++i) {
    take(earlierContents()[static_cast<std::size_t>(i)], "chord take " + std::to_string(i) + ".", counts,
         [&](bool recording) { ASSERT_TRUE(pressChord(recording)) << readFile(kwin_.folder() / "portal-kde.log"); });
  }
  say("backup chord on KWin", counts);
  expectAllTyped(counts, 3);
  EXPECT_EQ(linesWith("source=desktop").size(), 6u);
}

// The desktop's GlobalShortcuts portal stood in for on KWin's bus: its
// Activated signals start and stop a take on the KDE road. No keyboard is
// lent, so the words stay copied.
class KdeStandInShortcutsTest : public KdeTakeRoadTest {
 protected:
  KdeStandInShortcutsTest() { frontEnd_ = FrontEnd::none; }
};

TEST_F(KdeStandInShortcutsTest, ThePortalsPressesStartAndStopATake) {
  platform::dbus::StandInShortcutsPortal desktop(kwin_.busAddress(),
                                                 platform::dbus::StandInShortcutsPortal::Answer::binds);
  shortcutsPortalBus_ = kwin_.busAddress();
  buildOnWayland();
  dictation().services.shortcuts.installHotKeyHandler();
  dictation().services.shortcuts.registerShortcut();
  ASSERT_TRUE(pumpUntil([&] { return !linesWith("portal state=bound").empty(); }, 30));
  ASSERT_NO_FATAL_FAILURE(startTextWindow());
  Counts counts;
  take(earlierContents().front(), "words of a take the portal ran.", counts, [&](bool recording) {
    ASSERT_TRUE(desktop.press("backup-space"));
    ASSERT_TRUE(pumpUntil([&] { return dictation().recording() == recording; }, 10));
  });
  EXPECT_EQ(linesWith("source=desktop").size(), 2u);
  EXPECT_EQ(counts.saidCopied, 1);
  EXPECT_EQ(counts.textLeftCopyable, 1);
}

}  // namespace kde_take_road
}  // namespace tavrin::testing

#endif
