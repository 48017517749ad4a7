// SetupDownloadMeter: bytes done and total of the model download, a short
// history of timed samples (10 s window, never fewer than two kept) and what
// follows from them: fraction, smoothed speed, time left and the texts shown.
// Sizes are decimal. A plain value owned by its flow; main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

class SetupDownloadMeter {
 public:
  static constexpr double window = 10.0;

  struct Reading {
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::optional<double> speed;  // bytes per second
  };
  struct Sample {
    double at = 0;
    std::int64_t bytes = 0;
  };

  // "downloading x: 2445.2 / 4890.5 MB, 41.2 MB/s" → bytes and speed.
  static std::optional<Reading> parse(std::string_view detail);
  static std::string remainingText(std::optional<double> seconds);

  void add(std::int64_t done, std::int64_t total, std::optional<double> speed, double at);
  void reset() { *this = SetupDownloadMeter(); }

  std::optional<double> fraction() const;
  std::optional<double> speed() const;
  std::optional<double> secondsLeft() const;
  std::string bytesText() const;

  std::int64_t done() const { return done_; }
  std::int64_t total() const { return total_; }
  double reportedSpeed() const { return reportedSpeed_; }
  const std::vector<Sample>& samples() const { return samples_; }

 private:
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  double reportedSpeed_ = 0;
  std::vector<Sample> samples_;
};

}  // namespace tavrin
