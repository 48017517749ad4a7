// InputEnvelope: the live level meter of a take. Fifteen smoothed level bars
// (one per 20 ms window) and forty signed waveform points (one per 4 ms), fed
// one frame at a time on the audio thread. Not synchronised: the controller
// guards its one meter with `levelLock`. No allocation after construction.
#pragma once

#include <array>
#include <cstdint>

namespace tavrin {

struct InputEnvelope {
  static constexpr double windowSeconds = 0.02;
  static constexpr int barCount = 15;
  static constexpr int waveformCount = 40;

  std::array<float, barCount> bars{};
  float smoothed = 0;
  double squareSum = 0;
  std::int64_t sampleCount = 0;
  std::int64_t frames = 0;
  float windowPeak = 0;
  std::array<float, waveformCount> waveform{};
  std::int64_t waveformFrames = 0;
  float signedPeak = 0;
  float dc = 0;
  double lastInputTime = 0;

  void appendFrame(double sumSquares, float peak, int channels, double sampleRate, double now,
                   float signedSample);
  // Resets a stale meter (no frame for more than 0.25 s), then gives the bars.
  std::array<float, barCount> snapshot(double now);
  void reset() { *this = InputEnvelope{}; }

 private:
  void pushWaveformPoint();
  void closeWindow();
};

}  // namespace tavrin
