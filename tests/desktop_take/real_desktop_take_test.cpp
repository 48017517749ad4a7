// The real `tavrin` on a real desktop, as a person uses it: an X server
// (Xvfb), a PulseAudio server whose default microphone is a pipe fed with a
// spoken sentence, and a focused X client. The test taps Right Super twice
// through XTest; the client receives the text through CLIPBOARD on its
// Control+V, and the clipboard holds the client's earlier copy afterwards.
#include "real_desktop_fixture.h"

#include <algorithm>
#include <functional>

#include "platform/x11/selection_reader.h"
#if defined(TAVRIN_HAVE_SDBUS)
#include "platform_dbus/fake_logind.h"
#include "platform_dbus/private_bus.h"
#endif
#include "platform_x11/test_tray.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::x11::SelectionReader;

class RealDesktopTakeTest : public RealDesktopFixture {
 protected:
  // The sentence into the microphone at its own pace (16 kHz mono s16le),
  // all of it or its first `seconds`.
  void speak(double seconds = 1e9) {
    std::string audio = readFile(home_ / "spoken.raw");
    audio.resize(std::min(audio.size(), static_cast<std::size_t>(seconds * 16000) * 2));
    const int fifo = ::open(pulse_.fifo().c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    constexpr std::size_t kStep = 16000 * 2 / 20;  // 50 ms
    for (std::size_t at = 0; at < audio.size(); at += kStep) {
      const std::size_t size = std::min(kStep, audio.size() - at);
      ASSERT_EQ(::write(fifo, audio.data() + at, size), static_cast<ssize_t>(size));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fifo);
  }

  std::string clipboardText() {
    SelectionReader reader(*person_);
    auto text = reader.convert(person_->atom("CLIPBOARD"), person_->atom("UTF8_STRING"), 2);
    return text ? *text : "<" + text.error().message + ">";
  }

  // A take that loses its microphone after a second of speech, as `lose` takes
  // it away: the device change is handled, the take ends with what was
  // recorded kept for recovery, and tavrin runs on.
  void loseTheMicrophoneMidTake(const std::function<void()>& lose) {
    const fs::path received = home_ / "received.txt";
    ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));
    ASSERT_NO_FATAL_FAILURE(startTavrin());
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
};

TEST_F(RealDesktopTakeTest, TwoTapsOfRightSuperTypeTheSpokenWordsIntoTheFocusedClient) {
  const fs::path received = home_ / "received.txt";
  ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));

  ASSERT_NO_FATAL_FAILURE(startTavrin());

  tapRightSuper();
  speak();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tapRightSuper();

  EXPECT_TRUE(waitFor([&] { return readFile(received).find("received: ") != std::string::npos; }, 40))
      << readFile(home_ / "tavrin.err");
  // Punctuation is on by default: the sentence comes capitalised and ended.
  EXPECT_NE(readFile(received).find("received: Hello from tavrin."), std::string::npos) << readFile(received);
  // X11 tells nothing about the focused element, so the paste is unsure: the
  // dictated text stays on the clipboard instead of the earlier copy.
  const fs::path log = logFile();
  EXPECT_TRUE(waitFor([&] { return readFile(log).find("unsure-kept") != std::string::npos; }, 10)) << readFile(log);
  EXPECT_EQ(clipboardText(), "Hello from tavrin.");
  const std::string events = readFile(log);
  EXPECT_NE(events.find("result=sent"), std::string::npos) << events;
  EXPECT_EQ(events.find("ello from"), std::string::npos) << "the log holds transcript text";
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
  ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));
  ASSERT_NO_FATAL_FAILURE(startTavrin());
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
  ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));
  auto withBus = environment();
  withBus.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system.address());
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, withBus, home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt") && logind.inhibitCalls() == 1; }, 20))
      << readFile(home_ / "tavrin.err");
  EXPECT_EQ(logind.lastRequest(), "sleep/delay");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tapRightSuper();
  speak(1.0);

  const fs::path store = home_ / "user/Library/Application Support/Vemo Dictation/Recovered Recordings";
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
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, environment(), home_ / "tavrin.err");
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
}

TEST_F(RealDesktopTakeTest, WithoutADisplayItSaysWhatIsMissingAndExits) {
  auto withoutDisplay = environment();
  std::erase_if(withoutDisplay, [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; });
  const pid_t pid = spawn({(buildDir() / "tavrin").string()}, withoutDisplay, home_ / "nodisplay.err");
  int status = 0;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(readFile(home_ / "nodisplay.err"),
            "tavrin: no desktop to run on: DISPLAY names no X11 or XWayland display (or set TAVRIN_DESKTOP to a "
            "desktop script)\n");
}

TEST_F(RealDesktopTakeTest, AnXServerThatGoesAwayEndsTheRunWithAClearLine) {
  tavrin_ = spawn({(buildDir() / "tavrin").string()}, environment(), home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "status.txt"); }, 20)) << readFile(home_ / "tavrin.err");
  person_.reset();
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
