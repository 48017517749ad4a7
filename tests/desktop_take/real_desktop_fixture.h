// The real `tavrin` on a real desktop, started by the test: an X server
// (Xvfb), a PulseAudio server whose default microphone is a pipe, the stand-in
// engine answering from a script, the spoken sentence as raw audio, and an X
// connection for the person at the keyboard. Each test starts the paste
// target and `tavrin` as it needs; both are killed at the end.
#pragma once

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/key_symbols.h"
#include "platform/x11/x_display.h"
#include "platform_pulse/pulse_server.h"
#include "platform_x11/xvfb_server.h"
#include "support/temp_dir.h"
#include "support/ends_with_test.h"
#include "support/exec_program.h"
#include "support/wait_for.h"

namespace tavrin::testing {

inline std::filesystem::path buildDir() {
  const char* value = std::getenv("TAVRIN_BUILD_DIR");
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

// In a child just forked: the program with only `environment`, its output
// in `output` (opened with `openFlags`), looked up on PATH when `search`.
[[noreturn]] inline void runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                    const std::filesystem::path& output, int openFlags, bool search) {
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | openFlags, 0600);
  ::dup2(out, 2);
  ::dup2(out, 1);
  execProgram(argv, environment, search);
}

// Starts a program with an environment of its own, its output in `output`; its process id.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::filesystem::path& output) {
  const pid_t test = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  endWithTest(test);
  runProgram(argv, environment, output, O_TRUNC, false);
}

// The sentence in `spoken` (16 kHz mono s16le) into `pulse`'s microphone at
// its own pace, all of it or its first `seconds`.
inline void speakInto(const PulseServer& pulse, const std::filesystem::path& spoken, double seconds = 1e9) {
  std::string audio = readFile(spoken);
  audio.resize(std::min(audio.size(), static_cast<std::size_t>(seconds * 16000) * 2));
  const int fifo = ::open(pulse.fifo().c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  constexpr std::size_t kStep = 16000 * 2 / 20;  // 50 ms
  for (std::size_t at = 0; at < audio.size(); at += kStep) {
    const std::size_t size = std::min(kStep, audio.size() - at);
    ASSERT_EQ(::write(fifo, audio.data() + at, size), static_cast<ssize_t>(size));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fifo);
}

class RealDesktopFixture : public ::testing::Test {
 protected:
  explicit RealDesktopFixture(const std::string& screen = "640x480x24") : xvfb_(screen) {}

  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(pulse_.running()) << readFile(home_ / "pulse/pulse.log");
    writeFile(home_ / "script.txt", "hello from tavrin\n");
    writeFile(home_ / "engine.json", R"({"recognizer": "script", "script": ")" + (home_ / "script.txt").string() + "\"}");
    writeFile(home_ / "config.json", R"({"project_root": ")" + (buildDir() / "engine").string() +
                                         R"(", "engine_config": ")" + (home_ / "engine.json").string() +
                                         R"(", "sandbox": ")" + (buildDir() / "tavrin-sandbox").string() + "\"}");
    writeFile(home_ / "spoken.txt", "hello from tavrin\n");
    const std::string speak = "text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -otype raw -F 16000 -o '" +
                              (home_ / "spoken.raw").string() + "' '" + (home_ / "spoken.txt").string() + "'";
    ASSERT_EQ(std::system(speak.c_str()), 0);
    person_ = std::move(*platform::x11::XDisplay::open(xvfb_.display()));
  }

  void TearDown() override {
    for (const pid_t pid : {tavrin_, target_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::filesystem::path logFile() const { return home_ / "user/.local/state/tavrin/vemovantle.log"; }
  std::filesystem::path dataFolder() const { return home_ / "user/.local/share/tavrin"; }

  // The X client that receives the paste in `received`, once it says it is ready.
  void startPasteTarget(const std::filesystem::path& received) {
    target_ = spawn({(buildDir() / "tests/platform_x11/x_paste_target").string(), received.string(), "kept before"},
                    {"DISPLAY=" + xvfb_.display()}, home_ / "target.err");
    ASSERT_TRUE(waitFor([&] { return readFile(received).find("ready") != std::string::npos; }, 10));
  }

  // `tavrin` with `environment`, once it has shown its first status and settled.
  void startTavrin(const std::vector<std::string>& environment) {
    tavrin_ = spawn({(buildDir() / "tavrin").string()}, environment, home_ / "tavrin.err");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(home_ / "status.txt"); }, 20))
        << readFile(home_ / "tavrin.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  void startTavrin() { startTavrin(environment()); }

  void tapRightSuper() {
    const auto code = platform::x11::KeySymbols::keycodeOf(person_->get(), XK_Super_R);
    ASSERT_TRUE(code);
    XTestFakeKeyEvent(person_->get(), *code, True, CurrentTime);
    XSync(person_->get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeKeyEvent(person_->get(), *code, False, CurrentTime);
    XSync(person_->get(), False);
  }

  std::vector<std::string> environment() const {
    return {"HOME=" + (home_ / "user").string(), "PATH=/usr/bin:/bin", "TMPDIR=" + home_.path().string(),
            "DISPLAY=" + xvfb_.display(), "PULSE_SERVER=" + pulse_.address(),
            "VEMO_DICTATION_CONFIG=" + (home_ / "config.json").string(),
            "TAVRIN_STATUS_FILE=" + (home_ / "status.txt").string()};
  }

  TempDir home_;
  XvfbServer xvfb_;
  PulseServer pulse_{home_ / "pulse"};
  std::unique_ptr<platform::x11::XDisplay> person_;
  pid_t tavrin_ = -1;
  pid_t target_ = -1;
};

}  // namespace tavrin::testing
