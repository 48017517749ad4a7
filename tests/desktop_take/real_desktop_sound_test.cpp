// What the real `tavrin` plays and hears through a real sound server (the
// test's own PulseAudio): the take's cues on the speakers (a null sink whose
// monitor the test records), the microphones again after the server restarts,
// and the "--input-devices" listing of the server's microphones.
#include "real_desktop_fixture.h"

#include <atomic>
#include <cerrno>

#include "platform/json.h"
#include "platform_pulse/speaker_recorder.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class RealDesktopSoundTest : public RealDesktopFixture {
 protected:
  void TearDown() override {
    feeding_ = false;
    if (feeder_.joinable()) feeder_.join();
    RealDesktopFixture::TearDown();
  }

  // A quiet room into the microphone until the test ends, with the sentence
  // in it while `speaking` is set (16 kHz mono s16le, at its own pace).
  void feedMicrophone() {
    // A server that goes away closes the pipe under a write.
    ::signal(SIGPIPE, SIG_IGN);
    feeding_ = true;
    feeder_ = std::thread([this] {
      const std::string spoken = readFile(home_ / "spoken.raw");
      constexpr std::size_t kStep = 16000 * 2 / 20;  // 50 ms
      const std::string quiet(kStep, '\0');
      while (feeding_) {
        const int fifo = ::open(pulse_.fifo().c_str(), O_WRONLY | O_NONBLOCK);
        if (fifo < 0) {
          // The server is away (or not yet back): its pipe has no reader.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        // Kept non-blocking: a source the server has suspended stops reading,
        // and a blocked write would hold the test's end forever.
        std::size_t at = 0;
        while (feeding_) {
          const bool talking = speaking_ && at < spoken.size();
          const std::string chunk = talking ? spoken.substr(at, kStep) : quiet;
          at = talking ? at + kStep : 0;
          if (::write(fifo, chunk.data(), chunk.size()) < 0 && errno != EAGAIN) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fifo);
      }
    });
  }

  void pressKey(KeySym symbol) {
    const auto code = platform::x11::KeySymbols::keycodeOf(person_->get(), symbol);
    ASSERT_TRUE(code);
    XTestFakeKeyEvent(person_->get(), *code, True, CurrentTime);
    XTestFakeKeyEvent(person_->get(), *code, False, CurrentTime);
    XSync(person_->get(), False);
  }

  // A take spoken into the microphone: the sentence is typed into the paste target.
  void speakATake(const fs::path& received) {
    tapRightSuper();
    speaking_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    tapRightSuper();
    EXPECT_TRUE(waitFor([&] { return readFile(received).find("received: ") != std::string::npos; }, 40))
        << readFile(home_ / "tavrin.err") << readFile(logFile());
    EXPECT_NE(readFile(received).find("Hello from tavrin."), std::string::npos) << readFile(received);
  }

  bool logHas(const std::string& piece, double seconds) {
    return waitFor([&] { return readFile(logFile()).find(piece) != std::string::npos; }, seconds);
  }

  // "soundCuesReady" of the runtime status the heartbeat writes; none before it does.
  std::optional<bool> cuesReady() {
    const auto document = platform::Json::parse(readFile(dataFolder() / "runtime-status.json"), nullptr, false);
    if (document.is_discarded() || !document.contains("soundCuesReady")) return std::nullopt;
    return document["soundCuesReady"].get<bool>();
  }

  std::atomic<bool> feeding_{false};
  std::atomic<bool> speaking_{false};
  std::thread feeder_;
};

// Start, cancel, start, stop: the rising start cue is heard as each take
// starts, the falling stop cue as the second one stops, and nothing at the
// cancel; each within moments of the key that asked for it.
TEST_F(RealDesktopSoundTest, TheCuesAreHeardAsTakesStartAndStopAndNotAtACancel) {
  ASSERT_TRUE(pulse_.addSpeakers());
  SpeakerRecorder speakers(pulse_, home_ / "speakers.raw");
  ASSERT_GT(speakers.now(), 0) << "nothing records the speakers";
  const fs::path received = home_ / "received.txt";
  ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));
  feedMicrophone();
  ASSERT_NO_FATAL_FAILURE(startTavrin());
  EXPECT_TRUE(waitFor([&] { return cuesReady() == true; }, 10)) << readFile(dataFolder() / "runtime-status.json");

  std::vector<double> asked;
  asked.push_back(speakers.now());
  tapRightSuper();
  ASSERT_TRUE(logHas("recording start", 10)) << readFile(logFile());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const double cancelled = speakers.now();
  pressKey(XK_Escape);
  ASSERT_TRUE(logHas("session   cancel", 10)) << readFile(logFile());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));

  asked.push_back(speakers.now());
  tapRightSuper();
  speaking_ = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  asked.push_back(speakers.now());
  tapRightSuper();
  EXPECT_TRUE(waitFor([&] { return readFile(received).find("received: ") != std::string::npos; }, 40))
      << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  speakers.stop();

  const auto sounds = speakers.heard();
  ASSERT_EQ(sounds.size(), 3U) << "heard " << sounds.size() << " sounds; log:\n" << readFile(logFile());
  const char* chimes[] = {"rising", "rising", "falling"};
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    EXPECT_EQ(sounds[i].chime, chimes[i]) << "sound " << i;
    EXPECT_GE(sounds[i].at, asked[i]) << "sound " << i << " came before its key";
    EXPECT_LT(sounds[i].at, asked[i] + 0.6) << "sound " << i << " came late";
    EXPECT_NEAR(sounds[i].seconds, 0.23, 0.05) << "sound " << i;
  }
  EXPECT_TRUE(sounds[1].at > cancelled + 0.6) << "a sound at the cancel";
}

// The settings' preview plays the start cue as it begins and the stop cue
// eight seconds in, where the indicator turns to processing.
TEST_F(RealDesktopSoundTest, ThePreviewPlaysTheStartCueThenTheStopCueEightSecondsLater) {
  ASSERT_TRUE(pulse_.addSpeakers());
  SpeakerRecorder speakers(pulse_, home_ / "speakers.raw");
  ASSERT_GT(speakers.now(), 0) << "nothing records the speakers";
  tavrin_ = spawn({(buildDir() / "tavrin").string(), "--ui-preview"}, environment(), home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return !speakers.heard().empty(); }, 20)) << readFile(home_ / "tavrin.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(9000));
  speakers.stop();
  const auto sounds = speakers.heard();
  ASSERT_EQ(sounds.size(), 2U) << readFile(home_ / "tavrin.err");
  EXPECT_EQ(sounds[0].chime, "rising");
  EXPECT_EQ(sounds[1].chime, "falling");
  EXPECT_NEAR(sounds[1].at - sounds[0].at, 8.0, 0.25);
}

// No sound server: the cues can't play and the runtime status says so; once a
// server runs with an output to play on, they can and it says that.
TEST_F(RealDesktopSoundTest, TheCuesAreReadyOnlyWhileASoundServerRunsWithAnOutput) {
  pulse_.stop();
  ASSERT_NO_FATAL_FAILURE(startTavrin());
  EXPECT_TRUE(waitFor([&] { return cuesReady() == false; }, 10)) << readFile(dataFolder() / "runtime-status.json");
  pulse_.start();
  ASSERT_TRUE(pulse_.running());
  ASSERT_TRUE(pulse_.addSpeakers());
  EXPECT_TRUE(waitFor([&] { return cuesReady() == true; }, 10)) << readFile(dataFolder() / "runtime-status.json");
}

// The sound server restarts under a running tavrin: while it is away a tap
// says so (not "No microphone found"), and once it is back the line says
// "Ready" again and a take records and types, without restarting tavrin.
TEST_F(RealDesktopSoundTest, AfterTheSoundServerRestartsATakeRecordsAgain) {
  const fs::path received = home_ / "received.txt";
  ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));
  feedMicrophone();
  ASSERT_NO_FATAL_FAILURE(startTavrin());
  ASSERT_TRUE(logHas("worker    ready", 30)) << readFile(home_ / "tavrin.err");

  pulse_.stop();
  ASSERT_TRUE(waitFor([&] { return readFile(home_ / "tavrin.err").find("connection closed") != std::string::npos; },
                      10));
  tapRightSuper();
  ASSERT_TRUE(logHas("start-failed", 10)) << readFile(logFile());
  EXPECT_TRUE(waitFor([&] { return readFile(home_ / "status.txt").find("The sound server isn't running") !=
                                   std::string::npos; }, 5))
      << readFile(home_ / "status.txt");
  EXPECT_NE(readFile(logFile()).find("error=\"The sound server isn't running\""), std::string::npos)
      << readFile(logFile());
  EXPECT_EQ(readFile(logFile()).find("No microphone found"), std::string::npos);

  pulse_.start();
  ASSERT_TRUE(pulse_.running());
  ASSERT_TRUE(waitFor([&] { return readFile(home_ / "tavrin.err").find("sound server: back") != std::string::npos; },
                      10))
      << readFile(home_ / "tavrin.err");
  // The microphone is back: the line no longer says the server is away.
  EXPECT_TRUE(waitFor([&] { return readFile(home_ / "status.txt").find("Ready") != std::string::npos; }, 10))
      << readFile(home_ / "status.txt");
  ASSERT_NO_FATAL_FAILURE(speakATake(received));
}

// The sound server is killed as a crash is (SIGKILL) and comes back without
// its microphone, as a PulseAudio whose pipe source refuses the pipe the
// killed one left: standard error says the server has none (never that its
// microphones are listed again), a tap says "No microphone found", and once
// a microphone is loaded into the running server a take records and types,
// without restarting tavrin.
TEST_F(RealDesktopSoundTest, ASoundServerBackWithoutItsMicrophoneSaysSoAndATakeRecordsOnceOneIsAdded) {
  const fs::path received = home_ / "received.txt";
  ASSERT_NO_FATAL_FAILURE(startPasteTarget(received));
  feedMicrophone();
  ASSERT_NO_FATAL_FAILURE(startTavrin());
  ASSERT_TRUE(logHas("worker    ready", 30)) << readFile(home_ / "tavrin.err");
  const auto errors = [&] { return readFile(home_ / "tavrin.err"); };

  pulse_.stop();
  ASSERT_TRUE(waitFor([&] { return errors().find("connection closed") != std::string::npos; }, 10));
  pulse_.start(PulseServer::Microphone::none);
  ASSERT_TRUE(pulse_.running());
  ASSERT_TRUE(waitFor([&] { return errors().find("sound server: back") != std::string::npos; }, 10)) << errors();
  EXPECT_NE(errors().find("tavrin: sound server: back, but with no microphone"), std::string::npos) << errors();
  EXPECT_EQ(errors().find("listed again"), std::string::npos) << errors();
  tapRightSuper();
  ASSERT_TRUE(logHas("start-failed", 10)) << readFile(logFile());
  EXPECT_TRUE(waitFor([&] { return readFile(home_ / "status.txt").find("No microphone found") != std::string::npos; },
                      5))
      << readFile(home_ / "status.txt");

  ASSERT_TRUE(pulse_.addMicrophone());
  EXPECT_TRUE(waitFor([&] { return errors().find("a microphone is there now: \"mic\"") != std::string::npos; }, 10))
      << errors();
  EXPECT_TRUE(waitFor([&] { return readFile(home_ / "status.txt").find("Ready") != std::string::npos; }, 10))
      << readFile(home_ / "status.txt");
  ASSERT_NO_FATAL_FAILURE(speakATake(received));
}

// "--input-devices" on a person's desktop lists the sound server's
// microphones and picks the one a take would record from; without a server
// it says so and fails.
TEST_F(RealDesktopSoundTest, TheInputDeviceListingIsTheSoundServersAndPicksItsMicrophone) {
  const auto run = [&](const std::vector<std::string>& environment, const fs::path& output) {
    const pid_t pid = spawn({(buildDir() / "tavrin").string(), "--input-devices"}, environment, output);
    int status = -1;
    waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The test server's pipe source is described by its name.
  const std::string name = "\"mic\"";
  EXPECT_EQ(run(environment(), home_ / "devices.txt"), 0);
  const std::string listing = readFile(home_ / "devices.txt");
  EXPECT_NE(listing.find("name=" + name + " transport=virtual built_in=false bluetooth=false default\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("switch=on picks=" + name + " id="), std::string::npos) << listing;
  EXPECT_NE(listing.find("switch=off picks=" + name + " id="), std::string::npos) << listing;

  pulse_.stop();
  EXPECT_EQ(run(environment(), home_ / "none.txt"), 1);
  const std::string none = readFile(home_ / "none.txt");
  EXPECT_NE(none.find("tavrin: sound server: not running"), std::string::npos) << none;
  EXPECT_NE(none.find("switch=on picks=\"none\""), std::string::npos) << none;
}

}  // namespace
}  // namespace tavrin::testing
