// SpeakerRecorder: what a test's sound server plays on its "speakers" null
// sink (PulseServer::addSpeakers), recorded from the sink's monitor by parec
// into a file (44.1 kHz mono s16le), from construction until the test ends.
// `heard` finds the sounds in it: each burst of sound with when it began and
// which of the two cue chimes it is (the start cue rises from 880 Hz to
// 1320 Hz, the stop cue falls). `now` is how far the recording has got, so a
// test can note where in it something happened. Test support only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform_pulse/pulse_server.h"

namespace tavrin::testing {

class SpeakerRecorder {
 public:
  static constexpr int kRate = 44100;

  struct Sound {
    double at = 0;        // seconds into the recording
    double seconds = 0;   // how long it sounded
    std::string chime;    // "rising", "falling" or "other"
  };

  SpeakerRecorder(const PulseServer& server, const std::filesystem::path& file) : file_(file) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      const std::string serverArgument = "--server=" + server.address();
      const std::string rate = "--rate=" + std::to_string(kRate);
      ::execlp("parec", "parec", serverArgument.c_str(), "--device=speakers.monitor", "--raw", "--format=s16le",
               rate.c_str(), "--channels=1", "--latency-msec=10", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Recording once the monitor delivers: a silent sink still streams silence.
    for (int i = 0; i < 200 && now() < 0.05; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~SpeakerRecorder() { stop(); }
  SpeakerRecorder(const SpeakerRecorder&) = delete;
  SpeakerRecorder& operator=(const SpeakerRecorder&) = delete;

  // Seconds recorded so far.
  double now() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    return error ? 0 : double(size / 2) / kRate;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::vector<std::int16_t> samples() const {
    std::ifstream in(file_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return out;
  }

  // The bursts of sound, in order: 10 ms windows louder than a whisper,
  // joined across gaps shorter than 60 ms.
  std::vector<Sound> heard() const { return soundsIn(samples()); }

  static std::vector<Sound> soundsIn(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t kWindow = kRate / 100;
    constexpr double kLoud = 0.01;
    constexpr int kJoinWindows = 6;
    std::vector<Sound> sounds;
    std::size_t start = 0, lastLoud = 0;
    bool inSound = false;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
      if (rms(samples, at, kWindow) > kLoud) {
        if (!inSound) start = at;
        inSound = true;
        lastLoud = at;
        continue;
      }
      if (inSound && at - lastLoud > kJoinWindows * kWindow) {
        sounds.push_back(describe(samples, start, lastLoud + kWindow));
        inSound = false;
      }
    }
    if (inSound) sounds.push_back(describe(samples, start, lastLoud + kWindow));
    return sounds;
  }

 private:
  static double rms(const std::vector<std::int16_t>& samples, std::size_t at, std::size_t count) {
    double sum = 0;
    for (std::size_t i = at; i < at + count; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count)) / 32768.0;
  }

  // Goertzel: the power of one frequency over a stretch.
  static double power(const std::vector<std::int16_t>& samples, std::size_t at, std::size_t count, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / kRate);
    double previous = 0, before = 0;
    for (std::size_t i = at; i < at + count && i < samples.size(); ++i) {
      const double current = samples[i] / 32768.0 + coefficient * previous - before;
      before = previous;
      previous = current;
    }
    return previous * previous + before * before - coefficient * previous * before;
  }

  static Sound describe(const std::vector<std::int16_t>& samples, std::size_t start, std::size_t end) {
    Sound sound;
    sound.at = double(start) / kRate;
    sound.seconds = double(end - start) / kRate;
    // The first note (its first 60 ms) against the second (60 ms from 110 ms in).
    const std::size_t stretch = kRate * 60 / 1000;
    const std::size_t second = start + kRate * 110 / 1000;
    const bool lowFirst = power(samples, start, stretch, 880) > 4 * power(samples, start, stretch, 1320);
    const bool highFirst = power(samples, start, stretch, 1320) > 4 * power(samples, start, stretch, 880);
    const bool lowSecond = power(samples, second, stretch, 880) > 4 * power(samples, second, stretch, 1320);
    const bool highSecond = power(samples, second, stretch, 1320) > 4 * power(samples, second, stretch, 880);
    sound.chime = lowFirst && highSecond ? "rising" : highFirst && lowSecond ? "falling" : "other";
    return sound;
  }

  std::filesystem::path file_;
  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
