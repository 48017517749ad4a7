// The real `tavrin` on a real desktop, as a person uses it: an X server
// (Xvfb), a PulseAudio server whose default microphone is a pipe fed with a
// spoken sentence, and a focused X client. The test taps Right Super twice
// through XTest; the client receives the text through CLIPBOARD on its
// Control+V, and the clipboard holds the client's earlier copy afterwards.
#include "real_desktop_fixture.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/x11/key_symbols.h"
#include "platform/x11/selection_reader.h"
#include "platform/x11/x_display.h"
#include "platform_pulse/pulse_server.h"
#if defined(TAVRIN_HAVE_SDBUS)
#include "platform_dbus/fake_logind.h"
#include "platform_dbus/private_bus.h"
#include "platform_dbus/test_watcher.h"
#endif
#include "platform_x11/test_tray.h"
#include "platform_x11/xvfb_server.h"
#include "support/temp_dir.h"
#include "support/ends_with_test.h"
#include "support/wait_for.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::x11::KeySymbols;
using platform::x11::SelectionReader;
using platform::x11::XDisplay;

class RealDesktopTakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(pulse_.running()) << readFile(home_ / "pulse/pulse.log");
    const fs::path engine = buildDir() / "engine";
    writeFile(home_ / "script.txt", "hello from tavrin\n");
    writeFile(home_ / "engine.json",
              R"({"recognizer": "script", "script": ")" + (home_ / "script.txt").string() + "\"}");
    writeFile(home_ / "config.json", R"({"project_root": ")" + engine.string() + R"(", "engine_config": ")" +
                                         (home_ / "engine.json").string() + R"(", "sandbox": ")" +
                                         (buildDir() / "tavrin-sandbox").string() + "\"}");
    writeFile(home_ / "spoken.txt", "hello from tavrin\n");
    const std::string speak = "text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -otype raw -F 16000 -o '" +
                              (home_ / "spoken.raw").string() + "' '" + (home_ / "spoken.txt").string() + "'";
    ASSERT_EQ(std::system(speak.c_str()), 0);
    typist_ = std::move(*XDisplay::open(xvfb_.display()));
  }

  void TearDown() override {
    for (const pid_t pid : {tavrin_, target_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  void tapRightSuper() {
    const auto code = KeySymbols::keycodeOf(typist_->get(), XK_Super_R);
    ASSERT_TRUE(code);
    XTestFakeKeyEvent(typist_->get(), *code, True, CurrentTime);
    XSync(typist_->get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeKeyEvent(typist_->get(), *code, False, CurrentTime);
    XSync(typist_->get(), False);
  }

  // The backup chord, Control+Alt+Space, pressed and let go.
  void pressBackupChord() {
    Display* d = typist_->get();
    std::vector<::KeyCode> codes;
    for (KeySym s : {XK_Control_L, XK_Alt_L, XK_space}) {
      const auto code = KeySymbols::keycodeOf(d, s);
      ASSERT_TRUE(code);
      codes.push_back(*code);
    }
    for (::KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) XTestFakeKeyEvent(d, *c, False, CurrentTime);
    XSync(d, False);
  }

  void speak(double seconds = 1e9) { speakInto(pulse_, home_ / "spoken.raw", seconds); }

  std::string clipboardText() {
    SelectionReader reader(*typist_);
    auto text = reader.convert(typist_->atom("CLIPBOARD"), typist_->atom("UTF8_STRING"), 2);
    return text ? *text : "<" + text.error().message + ">";
  }

  // A take that loses its microphone after a second of speech, as `lose` takes
  // it away: the device change is handled, the take ends with what was
  // recorded kept for recovery, and tavrin runs on.
  void loseTheMicrophoneMidTake(const std::function<void()>& lose) {
    const fs::path received = home_ / "received.txt";
    target_ = spawn({(buildDir() / "tests/platform_x11/x_paste_target").string(), received.string(), "kept before"},
                    {"DISPLAY=" + xvfb_.display()}, home_ / "target.err");
    ASSERT_TRUE(waitFor([&] { return readFile(received).find("ready") != std::string::npos; }, 10));
    tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
    ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt"); }, 20)) << readFile(home_ / "tavrin.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tapRightSuper();
    speak(1.0);
    lose();
    const fs::path log = logFile();
    const auto handled = [&] {
      const std::string events = readFile(log);
      return events.find("recording input-change") != std::string::npos &&
             events.find("recovery  save") != std::string::npos;
    };
    EXPECT_TRUE(waitFor(handled, 20)) << readFile(log);
    EXPECT_EQ(::waitpid(tavrin_, nullptr, WNOHANG), 0) << "tavrin ended: " << readFile(home_ / "tavrin.err");
  }

  // A person's click at a root pixel (XTest).
  void clickAt(int x, int y, unsigned button = 1) {
    Display* d = typist_->get();
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
  }

  // The frame of the popup menu on screen (an override-redirect window
  // that says it is a popup menu); empty when none shows.
  XWindowAttributes shownPopupMenu() {
    Display* d = typist_->get();
    XWindowAttributes found{};
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, typist_->root(), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && found.width == 0; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
      Atom type = None, actual = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], typist_->atom("_NET_WM_WINDOW_TYPE"), 0, 1, False, XA_ATOM, &actual,
                             &format, &items, &after, &data) == Success && data != nullptr) {
        if (items == 1) type = static_cast<Atom>(*reinterpret_cast<long*>(data));
        XFree(data);
      }
      if (type == typist_->atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")) found = a;
    }
    if (children) XFree(children);
    return found;
  }

  // The status menu once it shows (empty after ten seconds without it).
  // Its frame is read again after a moment: one that shows early in the
  // launch may be placed again as its content changes.
  XWindowAttributes awaitStatusMenu() {
    XWindowAttributes menu{};
    waitFor([&] { return (menu = shownPopupMenu()).width > 0; }, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const XWindowAttributes settled = shownPopupMenu();
    return settled.width > 0 ? settled : menu;
  }
  static std::string frameOf(const XWindowAttributes& a) {
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
           std::to_string(a.y);
  }
  // Picks a row of the status menu on screen by a real click, counted from
  // the bottom (0: "Quit Tavrin", 1: "Settings…"); the rows are 22 pixels
  // over a 4-pixel margin at 1x.
  void pickFromStatusMenu(const XWindowAttributes& menu, int fromBottom) {
    ASSERT_GT(menu.width, 0) << "no menu on screen: " << readFile(home_ / "tavrin.err");
    clickAt(menu.x + menu.width / 2, menu.y + menu.height - 4 - 11 - 22 * fromBottom);
  }

  // Whether tavrin ended with status 0 in time; `ended_` says how it ended.
  bool exitsCleanly(double seconds) {
    int status = -1;
    ended_ = "still running after " + std::to_string(static_cast<int>(seconds)) + " s";
    if (!waitFor([&] { return ::waitpid(tavrin_, &status, WNOHANG) == tavrin_; }, seconds)) return false;
    tavrin_ = -1;
    ended_ = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                               : "signal " + std::to_string(WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::vector<std::string> desktopEnvironment() const {
    return {"HOME=" + (home_ / "user").string(), "PATH=/usr/bin:/bin", "TMPDIR=" + home_.path().string(),
            "DISPLAY=" + xvfb_.display(), "PULSE_SERVER=" + pulse_.address(),
            "VEMO_DICTATION_CONFIG=" + (home_ / "config.json").string(),
            "TAVRIN_STATUS_FILE=" + (home_ / "status.txt").string()};
  }

  // The XDG places under the run's home (no XDG variables are set).
  fs::path logFile() const { return home_ / "user/.local/state/tavrin/vemovantle.log"; }
  fs::path dataFolder() const { return home_ / "user/.local/share/tavrin"; }

  TempDir home_;
  XvfbServer xvfb_;
  PulseServer pulse_{home_ / "pulse"};
  std::unique_ptr<XDisplay> typist_;
  pid_t tavrin_ = -1;
  pid_t target_ = -1;
  std::string ended_;
};

TEST_F(RealDesktopTakeTest, TwoTapsOfRightSuperTypeTheSpokenWordsIntoTheFocusedClient) {
  const fs::path received = home_ / "received.txt";
  target_ = spawn({(buildDir() / "tests/platform_x11/x_paste_target").string(), received.string(), "kept before"},
                  {"DISPLAY=" + xvfb_.display()}, home_ / "target.err");
  ASSERT_TRUE(waitFor([&] { return readFile(received).find("ready") != std::string::npos; }, 10));

  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt"); }, 20)) << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  tapRightSuper();
  speak();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tapRightSuper();

  EXPECT_TRUE(waitFor([&] { return readFile(received).find("received: ") != std::string::npos; }, 40))
      << readFile(home_ / "tavrin.err");
  // Punctuation is on by default: the sentence comes capitalised and ended.
  EXPECT_NE(readFile(received).find("received: Hello from tavrin."), std::string::npos) << readFile(received);
  // The client asked for the text: the paste is sure, and the earlier copy comes back.
  const fs::path log = logFile();
  EXPECT_TRUE(waitFor([&] { return readFile(log).find("restored=true") != std::string::npos; }, 10)) << readFile(log);
  EXPECT_NE(readFile(log).find("confidence=sure"), std::string::npos);
  EXPECT_EQ(clipboardText(), "kept before");
  const std::string events = readFile(log);
  EXPECT_NE(events.find("result=sent"), std::string::npos) << events;
  EXPECT_EQ(events.find("ello from"), std::string::npos) << "the log holds transcript text";
  // This desktop has no tray at all: said once, on standard error and in the
  // log, with the way to Settings; the take above typed all the same.
  const auto count = [](const std::string& text, const std::string& piece) {
    std::size_t found = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
    return found;
  };
  const std::string errors = readFile(home_ / "tavrin.err");
  EXPECT_EQ(count(errors, "no system tray"), 1U) << errors;
  EXPECT_NE(errors.find("Start tavrin again to open Settings"), std::string::npos) << errors;
  EXPECT_EQ(count(events, "app       no-tray icon=hidden settings=start-tavrin-again"), 1U) << events;
}

// A sound server whose only source is a speaker's monitor: a tap says "No
// microphone found" in the status line and the log at once, rather than
// waiting for a microphone to finish switching, and saves nothing.
TEST_F(RealDesktopTakeTest, WithOnlyASpeakersMonitorATapSaysNoMicrophoneFound) {
  ASSERT_EQ(pulse_.pactl("load-module module-null-sink sink_name=speakers"), 0);
  ASSERT_EQ(pulse_.pactl("unload-module module-pipe-source"), 0);
  const fs::path received = home_ / "received.txt";
  target_ = spawn({(buildDir() / "tests/platform_x11/x_paste_target").string(), received.string(), "kept before"},
                  {"DISPLAY=" + xvfb_.display()}, home_ / "target.err");
  ASSERT_TRUE(waitFor([&] { return readFile(received).find("ready") != std::string::npos; }, 10));
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  const fs::path log = logFile();
  // The model's "Ready" comes first, so it does not cover what the tap says.
  ASSERT_TRUE(waitFor([&] { return readFile(log).find("worker    ready") != std::string::npos; }, 30))
      << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  tapRightSuper();
  ASSERT_TRUE(waitFor([&] { return readFile(log).find("start-failed") != std::string::npos; }, 10)) << readFile(log);
  EXPECT_TRUE(waitFor([&] { return readFile(home_ / "status.txt").find("No microphone found") != std::string::npos; }, 5))
      << readFile(home_ / "status.txt");
  const std::string events = readFile(log);
  EXPECT_NE(events.find("start-failed id="), std::string::npos);
  EXPECT_NE(events.find("error=\"No microphone found\""), std::string::npos) << events;
  EXPECT_EQ(events.find("format-wait"), std::string::npos) << events;
  EXPECT_EQ(events.find("save-failed"), std::string::npos) << events;
}

TEST_F(RealDesktopTakeTest, TwoPressesOfTheBackupChordTypeTheSpokenWordsIntoTheFocusedClient) {
  const fs::path received = home_ / "received.txt";
  target_ = spawn({(buildDir() / "tests/platform_x11/x_paste_target").string(), received.string(), "kept before"},
                  {"DISPLAY=" + xvfb_.display()}, home_ / "target.err");
  ASSERT_TRUE(waitFor([&] { return readFile(received).find("ready") != std::string::npos; }, 10));

  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt"); }, 20)) << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  pressBackupChord();
  speak();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pressBackupChord();

  EXPECT_TRUE(waitFor([&] { return readFile(received).find("received: ") != std::string::npos; }, 40))
      << readFile(home_ / "tavrin.err") << readFile(logFile());
  EXPECT_NE(readFile(received).find("received: Hello from tavrin."), std::string::npos) << readFile(received);
  // The chord may still be held when the text is ready: the paste still reaches the client.
  const fs::path log = logFile();
  EXPECT_TRUE(waitFor([&] { return readFile(log).find("restored=true") != std::string::npos; }, 10)) << readFile(log);
  EXPECT_NE(readFile(log).find("confidence=sure"), std::string::npos);
  EXPECT_EQ(clipboardText(), "kept before");
  const std::string events = readFile(log);
  EXPECT_NE(events.find("source=hotkey recording=true"), std::string::npos) << events;
  EXPECT_NE(events.find("result=sent"), std::string::npos) << events;
}

TEST_F(RealDesktopTakeTest, AMicrophoneUnpluggedMidTakeReachesTheInputHandlingAndTheRunGoesOn) {
  loseTheMicrophoneMidTake([this] { ASSERT_EQ(pulse_.pactl("unload-module module-pipe-source"), 0); });
}

TEST_F(RealDesktopTakeTest, ASoundServerThatGoesAwayMidTakeReachesTheInputHandlingAndTheRunGoesOn) {
  loseTheMicrophoneMidTake([this] { pulse_.stop(); });
}

// The microphone is still there but its stream delivers nothing: the take's
// dead-input check finds it and says so, and the run goes on.
TEST_F(RealDesktopTakeTest, AStalledMicrophoneStreamReachesTheDeadInputCheck) {
  const fs::path received = home_ / "received.txt";
  target_ = spawn({(buildDir() / "tests/platform_x11/x_paste_target").string(), received.string(), "kept before"},
                  {"DISPLAY=" + xvfb_.display()}, home_ / "target.err");
  ASSERT_TRUE(waitFor([&] { return readFile(received).find("ready") != std::string::npos; }, 10));
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt"); }, 20)) << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A writer that never writes: the source stays, its stream stalls.
  const int fifo = ::open(pulse_.fifo().c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  tapRightSuper();
  const fs::path log = logFile();
  EXPECT_TRUE(waitFor([&] { return readFile(log).find("recording dead-input") != std::string::npos; }, 20))
      << readFile(log);
  EXPECT_TRUE(waitFor([&] { return readFile(home_ / "status.txt").find("No sound from") != std::string::npos; }, 5))
      << readFile(home_ / "status.txt");
  EXPECT_EQ(readFile(log).find("recording input-change"), std::string::npos) << "the device did not change";
  tapRightSuper();
  EXPECT_TRUE(waitFor([&] { return readFile(log).find("recording stop") != std::string::npos; }, 10)) << readFile(log);
  EXPECT_EQ(::waitpid(tavrin_, nullptr, WNOHANG), 0) << "tavrin ended: " << readFile(home_ / "tavrin.err");
  ::close(fifo);
}

#if defined(TAVRIN_HAVE_SDBUS)
// logind (a fake one on a private system bus) announces sleep mid-take: the
// take ends with its audio kept before tavrin lets go of its sleep inhibitor,
// and after wake it takes a new one.
TEST_F(RealDesktopTakeTest, SleepFromLogindKeepsTheTakeBeforeTheInhibitorIsReleased) {
  platform::dbus::PrivateBus system;
  ASSERT_FALSE(system.address().empty()) << "dbus-daemon did not start";
  platform::dbus::FakeLogind logind(system.address());
  const fs::path received = home_ / "received.txt";
  target_ = spawn({(buildDir() / "tests/platform_x11/x_paste_target").string(), received.string(), "kept before"},
                  {"DISPLAY=" + xvfb_.display()}, home_ / "target.err");
  ASSERT_TRUE(waitFor([&] { return readFile(received).find("ready") != std::string::npos; }, 10));
  auto environment = desktopEnvironment();
  environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system.address());
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, environment, home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt") && logind.inhibitCalls() == 1; }, 20))
      << readFile(home_ / "tavrin.err");
  EXPECT_EQ(logind.lastRequest(), "sleep/delay");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tapRightSuper();
  speak(1.0);

  const fs::path store = dataFolder() / "Recovered Recordings";
  const auto keptFiles = [&store] {
    std::size_t count = 0;
    if (!fs::exists(store)) return count;
    for (const auto& entry : fs::recursive_directory_iterator(store)) count += entry.path().extension() == ".wav";
    return count;
  };
  logind.prepareForSleep(true);
  ASSERT_TRUE(waitFor([&] { return logind.released(0); }, 20)) << readFile(home_ / "tavrin.err");
  EXPECT_EQ(keptFiles(), 1U) << "the inhibitor went before the audio was kept";
  const fs::path log = logFile();
  EXPECT_TRUE(waitFor([&] { return readFile(log).find("system    sleep recording=true") != std::string::npos; }, 10))
      << readFile(log);
  logind.prepareForSleep(false);
  EXPECT_TRUE(waitFor([&] { return logind.inhibitCalls() == 2; }, 20));
  EXPECT_TRUE(waitFor([&] { return readFile(log).find("system    wake") != std::string::npos; }, 10)) << readFile(log);
  EXPECT_FALSE(logind.released(1));
  EXPECT_EQ(::waitpid(tavrin_, nullptr, WNOHANG), 0) << "tavrin ended: " << readFile(home_ / "tavrin.err");
}
#endif

// No session bus, so no StatusNotifierItem watcher: the status item docks into
// the X system tray, named after the status line it follows.
TEST_F(RealDesktopTakeTest, WithoutAStatusNotifierWatcherTheItemDocksIntoTheXSystemTray) {
  TestTray tray(xvfb_.display());
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  ::Window icon = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (icon == 0 && std::chrono::steady_clock::now() < until) icon = tray.takeDockRequest([] {});
  ASSERT_NE(icon, 0U) << readFile(home_ / "tavrin.err");
  tray.embed(icon);
  const auto name = [&] {
    char* text = nullptr;
    XFetchName(tray.get(), icon, &text);
    std::string found = text != nullptr ? text : "";
    if (text != nullptr) XFree(text);
    return found;
  };
  EXPECT_TRUE(waitFor([&] { return !name().empty() && name() + "\n" == readFile(home_ / "status.txt"); }, 10))
      << name() << " / " << readFile(home_ / "status.txt");
  EXPECT_EQ(readFile(home_ / "tavrin.err").find("no tray icon"), std::string::npos) << readFile(home_ / "tavrin.err");

  // A person's right click on the icon opens the status menu on screen
  // there; a click on "Quit Tavrin" ends the run.
  XWindowAttributes placed{};
  XGetWindowAttributes(tray.get(), icon, &placed);
  ::Window child = 0;
  int iconX = 0, iconY = 0;
  XTranslateCoordinates(tray.get(), icon, DefaultRootWindow(tray.get()), placed.width / 2, placed.height / 2, &iconX,
                        &iconY, &child);
  clickAt(iconX, iconY, 3);
  const XWindowAttributes menu = awaitStatusMenu();
  EXPECT_EQ(menu.x, iconX);
  EXPECT_EQ(menu.y, iconY);
  pickFromStatusMenu(menu, 0);
  EXPECT_TRUE(exitsCleanly(10)) << ended_ << "; " << readFile(home_ / "tavrin.err");
}

// A left click on the icon of a tray in the screen's bottom-right corner
// opens the quick controls against the icon and wholly on screen (no room
// below, so above it). A click elsewhere closes them; the status menu then
// opened from the icon still takes a click on "Quit Tavrin".
TEST_F(RealDesktopTakeTest, QuickControlsOpenOnScreenAtTheTrayIconAndLeaveTheStatusMenuClickable) {
  TestTray tray(xvfb_.display());
  const int screenWidth = DisplayWidth(tray.get(), 0);
  const int screenHeight = DisplayHeight(tray.get(), 0);
  XMoveWindow(tray.get(), tray.window(), screenWidth - 100, screenHeight - 30);
  XSync(tray.get(), False);
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  ::Window icon = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (icon == 0 && std::chrono::steady_clock::now() < until) icon = tray.takeDockRequest([] {});
  ASSERT_NE(icon, 0U) << readFile(home_ / "tavrin.err");
  tray.embed(icon);
  ASSERT_TRUE(waitFor([&] { return !readFile(home_ / "status.txt").empty(); }, 20)) << readFile(home_ / "tavrin.err");

  XWindowAttributes placed{};
  XGetWindowAttributes(tray.get(), icon, &placed);
  ::Window child = 0;
  int iconLeft = 0, iconTop = 0;
  XTranslateCoordinates(tray.get(), icon, DefaultRootWindow(tray.get()), 0, 0, &iconLeft, &iconTop, &child);
  const int iconX = iconLeft + placed.width / 2, iconY = iconTop + placed.height / 2;
  clickAt(iconX, iconY, 1);
  const XWindowAttributes popover = awaitStatusMenu();
  ASSERT_GT(popover.width, 0) << "no quick controls on screen: " << readFile(home_ / "tavrin.err");
  const std::string where = "quick controls " + frameOf(popover) + ", icon " + frameOf(placed) + " at " +
                            std::to_string(iconLeft) + "," + std::to_string(iconTop);
  EXPECT_GE(popover.x, 0) << where;
  EXPECT_GE(popover.y, 0) << where;
  EXPECT_LE(popover.x + popover.width, screenWidth) << where;
  EXPECT_LE(popover.y + popover.height, screenHeight) << where;
  EXPECT_LE(popover.x, iconX) << where;
  EXPECT_GE(popover.x + popover.width, iconX) << where;
  EXPECT_LE(popover.y + popover.height, iconTop) << where;
  EXPECT_GE(popover.y + popover.height, iconTop - 30) << where;

  // The popover takes the pointer a moment after it shows; a click before
  // that lands on the desktop, and a person clicks again.
  bool closed = false;
  for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
    clickAt(10, 10);
    closed = waitFor([&] { return shownPopupMenu().width == 0; }, 1);
  }
  EXPECT_TRUE(closed) << "the quick controls stayed open: " << frameOf(shownPopupMenu());
  clickAt(iconX, iconY, 3);
  const XWindowAttributes menu = awaitStatusMenu();
  pickFromStatusMenu(menu, 0);
  EXPECT_TRUE(exitsCleanly(10)) << ended_ << ", menu " << frameOf(menu) << "; " << readFile(home_ / "tavrin.err")
                                << readFile(logFile());
}

#if defined(TAVRIN_HAVE_SDBUS)
// A tray on the session bus that leaves the context menu to the item: the
// status menu opens on screen where the tray asked, and a person's click on
// "Quit Tavrin" ends the run.
TEST_F(RealDesktopTakeTest, ATraysContextMenuRequestOpensTheStatusMenuOnScreenForARealClick) {
  platform::dbus::PrivateBus session;
  ASSERT_FALSE(session.address().empty()) << "dbus-daemon did not start";
  platform::dbus::TestWatcher watcher(session.address());
  auto environment = desktopEnvironment();
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + session.address());
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, environment, home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return !watcher.registered().empty(); }, 20)) << readFile(home_ / "tavrin.err");

  sd_bus* tray = platform::dbus::connectTo(session.address());
  ASSERT_NE(tray, nullptr);
  const std::string item = watcher.registered().front();
  EXPECT_GE(sd_bus_call_method(tray, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                               nullptr, nullptr, "ii", 100, 40),
            0);
  sd_bus_flush_close_unref(tray);
  const XWindowAttributes menu = awaitStatusMenu();
  EXPECT_EQ(menu.x, 100);
  EXPECT_EQ(menu.y, 40);
  pickFromStatusMenu(menu, 0);
  EXPECT_TRUE(exitsCleanly(10)) << ended_ << "; " << readFile(home_ / "tavrin.err");
}
#endif

TEST_F(RealDesktopTakeTest, WithoutADisplayItSaysWhatIsMissingAndExits) {
  auto environment = desktopEnvironment();
  environment.erase(std::remove_if(environment.begin(), environment.end(),
                                   [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; }),
                    environment.end());
  const pid_t pid = spawn({(buildDir() / "tavrin").string()}, environment, home_ / "nodisplay.err");
  int status = 0;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(readFile(home_ / "nodisplay.err"),
            "tavrin: no desktop to run on: DISPLAY names no X11 or XWayland display (or set TAVRIN_DESKTOP to a "
            "desktop script)\n");
}

// Open at login left on by a program since removed (a deleted clone's build):
// the program that runs now takes the entry over, keeping the person's lines.
TEST_F(RealDesktopTakeTest, ALoginEntryLeftOnNamesTheRunningProgramOnceItStarts) {
  const fs::path entry = home_ / "user/.config/autostart/tavrin.desktop";
  writeFile(entry, "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=/gone/build/tavrin\nX-GNOME-Autostart-Delay=5\n");
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  const std::string running = fs::canonical(buildDir() / "tavrin").string();
  ASSERT_TRUE(waitFor([&] { return readFile(entry).find("\nExec=" + running + "\n") != std::string::npos; }, 20))
      << readFile(entry) << readFile(home_ / "tavrin.err");
  EXPECT_NE(readFile(entry).find("\nX-GNOME-Autostart-Delay=5\n"), std::string::npos) << readFile(entry);
  EXPECT_TRUE(waitFor([&] { return readFile(logFile()).find("open-at-login followed=true") != std::string::npos; }, 20))
      << readFile(logFile());
}

TEST_F(RealDesktopTakeTest, AnXServerThatGoesAwayEndsTheRunWithAClearLine) {
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, desktopEnvironment(), home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt"); }, 20)) << readFile(home_ / "tavrin.err");
  typist_.reset();
  xvfb_.stop();
  int status = 0;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(tavrin_, &status, WNOHANG) == tavrin_; }, 10));
  tavrin_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(readFile(home_ / "tavrin.err").find("tavrin: the X display closed the connection; quitting"),
            std::string::npos)
      << readFile(home_ / "tavrin.err");
}

}  // namespace
}  // namespace tavrin::testing
