/*
 * Turns single audio frames into the bars and waveform points of a level meter. Each frame feeds
 * two independent accumulators, which are emptied whenever a point or a bar is pushed. Both arrays
 * shift left by one, so the newest value is last.
 */
#include "capture/input_envelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin {

void InputEnvelope::appendFrame(double sumSquares, float peak, int channels, double sampleRate,
                                double now, float signedSample) {
  squareSum += sumSquares;
  sampleCount += channels;
  windowPeak = std::max(windowPeak, peak);
  frames += 1;
  lastInputTime = now;

  // A one-pole low-pass at 20 Hz follows the constant offset, which is then subtracted; at 48000
  // Hz alpha is about 0.0026.
  const auto alpha = float(1.0 - std::exp(-2.0 * std::numbers::pi * 20.0 / std::max(sampleRate, 1.0)));
  dc = dc + alpha * (signedSample - dc);
  const float x = signedSample - dc;
  if (std::fabs(x) > std::fabs(signedPeak)) signedPeak = x;

  waveformFrames += 1;
  // At 48000 Hz a point takes 192 frames. Below 250 Hz the length is 0 and every frame makes a
  // point.
  const auto pointLength = std::int64_t(std::floor(0.004 * sampleRate));
  if (pointLength < 1 || waveformFrames >= pointLength) pushWaveformPoint();

  const auto windowLength = std::int64_t(std::floor(windowSeconds * sampleRate));
  if (windowLength < 1 || frames >= windowLength) closeWindow();
}

void InputEnvelope::pushWaveformPoint() {
  const float m = std::fabs(signedPeak);
  // The square root lifts quiet sound: a peak of 0.01 gives 0.16, 0.25 gives 0.8.
  const float v = m < 0.0018f ? 0.0f : std::min(std::sqrt(m) * 1.6f, 1.0f);
  std::rotate(waveform.begin(), waveform.begin() + 1, waveform.end());
  waveform.back() = signedPeak < 0 ? -v : v;
  waveformFrames = 0;
  signedPeak = 0;
}

void InputEnvelope::closeWindow() {
  const auto rms = float(std::sqrt(squareSum / double(std::max<std::int64_t>(sampleCount, 1))));
  // The peak share lets short sounds show: rms 0.1 with peak 0.5 gives 0.175, about -15 dB and a
  // target near 0.8.
  const float level = std::max(rms, 0.35f * windowPeak);
  const float db = 20.0f * std::log10(std::max(level, 0.0000001f));
  const float target = std::clamp((db + 55.0f) / 50.0f, 0.0f, 1.0f);
  // Bars rise fast and fall slowly: from 0 towards 1 the first step reaches 0.8, from 1 towards 0
  // it reaches 0.82.
  const float rate = target > smoothed ? 0.8f : 0.18f;
  smoothed = smoothed + (target - smoothed) * rate;
  // The decay only multiplies, so this cut-off brings the bar to a true zero.
  if (smoothed < 0.004f) smoothed = 0;
  std::rotate(bars.begin(), bars.begin() + 1, bars.end());
  bars.back() = smoothed;
  squareSum = 0;
  sampleCount = 0;
  frames = 0;
  windowPeak = 0;
}

std::array<float, InputEnvelope::barCount> InputEnvelope::snapshot(double now) {
  if (now - lastInputTime > 0.25) reset();
  return bars;
}

}  // namespace tavrin
