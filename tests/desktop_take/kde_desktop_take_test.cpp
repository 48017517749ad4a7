// The real `tavrin` in a KDE session as a person has it: a headless KWin
// with XWayland, the desktop's own portal front end and KDE's backend on the
// session's bus, a PulseAudio server whose microphone is fed a spoken
// sentence, and a native Wayland window (a GTK 3 text view) in front. The
// application chooses its roads itself: the clipboard through data-control,
// the paste chord through the RemoteDesktop portal, the backup chord bound
// through the GlobalShortcuts portal in KWin's own shortcuts. The person
// presses Control+Alt+Space on KWin's keyboard twice; the sentence is typed
// into the window and the person's clipboard comes back. (The fixture's own
// X server is not used here.)
#if defined(TAVRIN_HAVE_SDBUS) && defined(TAVRIN_HAVE_WAYLAND)

#include <gtest/gtest.h>

#include "platform_wayland/kwin_session.h"
#include "real_desktop_fixture.h"

namespace tavrin::testing {
namespace {

// Control_L, Alt_L, space.
const std::vector<unsigned long> kBackupChord = {0xffe3, 0xffe9, ' '};

class KdeDesktopTakeTest : public RealDesktopFixture {
 protected:
  std::filesystem::path received() const { return kwin_.folder() / "received.txt"; }
  std::string receivedText() const { return readFile(received()); }

  // The person's key on KWin's keyboard.
  void press(const std::vector<unsigned long>& keysyms) {
    for (const auto keysym : keysyms) ASSERT_TRUE(kwin_.key(keysym, true));
    for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym) ASSERT_TRUE(kwin_.key(*keysym, false));
  }

  // The text window in front, a person's key reaching it.
  void startTextWindow() {
    kwin_.spawn({"/usr/bin/python3", std::string(std::getenv("TAVRIN_SOURCE_DIR")) +
                                         "/tests/platform_wayland/text_window.py",
                 received().string()},
                "text-window.log", {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"});
    ASSERT_TRUE(waitFor(
        [&] {
          if (!std::filesystem::exists(received())) return false;
          press({'#'});
          return waitFor([&] { return receivedText().find('#') != std::string::npos; }, 0.3);
        },
        20))
        << readFile(kwin_.folder() / "text-window.log");
  }

  // The session's clipboard as wl-paste reads it (text).
  std::string clipboardText() {
    const bool read = kwin_.run({"/bin/sh", "-c", "exec wl-paste --no-newline > '" +
                                                      (kwin_.folder() / "pasted").string() + "'"},
                                "wl-paste.log");
    return read ? readFile(kwin_.folder() / "pasted") : "<nothing>";
  }

  std::vector<std::string> kdeEnvironment() const {
    // The session's own bus stands for the system bus too: nothing of the host's is reached.
    return {"HOME=" + (home_ / "user").string(), "PATH=/usr/bin:/bin", "TMPDIR=" + home_.path().string(),
            "DISPLAY=" + kwin_.xDisplay(), "XAUTHORITY=" + kwin_.authority(),
            "WAYLAND_DISPLAY=" + kwin_.waylandSocket(), "XDG_CURRENT_DESKTOP=KDE",
            "DBUS_SESSION_BUS_ADDRESS=" + kwin_.busAddress(), "DBUS_SYSTEM_BUS_ADDRESS=" + kwin_.busAddress(),
            "PULSE_SERVER=" + pulse_.address(), "VEMO_DICTATION_CONFIG=" + (home_ / "config.json").string(),
            "TAVRIN_STATUS_FILE=" + (home_ / "status.txt").string()};
  }

  KWinSession kwin_{home_.path()};
};

TEST_F(KdeDesktopTakeTest, TwoPressesOfTheBackupChordTypeTheSpokenWordsIntoANativeWindow) {
  ASSERT_TRUE(kwin_.running()) << kwin_.log();
  ASSERT_TRUE(kwin_.startPortals(true)) << readFile(kwin_.folder() / "portal-kde.log");
  ASSERT_NO_FATAL_FAILURE(startTextWindow());
  writeFile(kwin_.folder() / "copied", "kept before");
  kwin_.spawn({"/bin/sh", "-c", "exec wl-copy --foreground < '" + (kwin_.folder() / "copied").string() + "'"},
              "wl-copy.log");
  ASSERT_TRUE(waitFor([&] { return clipboardText() == "kept before"; }, 5));

  tavrin_ = spawn({(buildDir() / "tavrin").string()}, kdeEnvironment(), home_ / "tavrin.err");
  const auto log = logFile();
  const auto said = [&](const std::filesystem::path& file, const std::string& line) {
    return readFile(file).find(line) != std::string::npos;
  };
  ASSERT_TRUE(waitFor(
      [&] {
        return said(log, "worker    ready") && said(log, "portal state=") && said(log, "remote-desktop state=allowed");
      },
      40))
      << readFile(home_ / "tavrin.err") << readFile(log);
  const std::string errors = readFile(home_ / "tavrin.err");
  EXPECT_NE(errors.find("tavrin: wayland: clipboard=data-control keystroke=portal front=none"), std::string::npos)
      << errors;
  EXPECT_NE(readFile(log).find("portal state=bound"), std::string::npos) << readFile(log);
  EXPECT_NE(readFile(log).find("trigger=Ctrl+Alt+Space"), std::string::npos) << readFile(log);

  const std::size_t before = receivedText().size();
  press(kBackupChord);
  ASSERT_TRUE(waitFor([&] { return said(log, "source=desktop"); }, 10)) << readFile(log);
  speakInto(pulse_, home_ / "spoken.raw");
  press(kBackupChord);
  EXPECT_TRUE(waitFor([&] { return receivedText().find("Hello from tavrin.", before) != std::string::npos; }, 40))
      << receivedText() << readFile(home_ / "tavrin.err") << readFile(log);
  EXPECT_TRUE(waitFor([&] { return said(log, "restored=true"); }, 10)) << readFile(log);
  EXPECT_NE(readFile(log).find("confidence=sure"), std::string::npos) << readFile(log);
  EXPECT_EQ(clipboardText(), "kept before");
  // No key of the chords stayed down: the person's next key arrives as itself.
  const std::size_t typed = receivedText().size();
  press({'z'});
  EXPECT_TRUE(waitFor([&] { return receivedText().size() > typed; }, 5));
  EXPECT_EQ(receivedText().substr(typed), "z");
}

}  // namespace
}  // namespace tavrin::testing

#endif
