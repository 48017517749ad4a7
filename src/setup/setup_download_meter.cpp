/*
 * Reads progress figures out of the tool's detail text and keeps enough timed samples to estimate
 * speed and time left. `parse` touches no state; its reading has the figures that `add` takes
 * together with a time, and the other estimates work from what `add` stored.
 */
#include "setup/setup_download_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/size_text.h"
#include "setup/setup_number_text.h"

namespace tavrin {

namespace {

std::optional<std::int64_t> megabytes(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return SetupNumberText::truncated(value * 1000000.0);
}

}  // namespace

std::optional<SetupDownloadMeter::Reading> SetupDownloadMeter::parse(std::string_view detail) {
  // For "x: 2445.2 / 4890.5 MB, 41.2 MB/s" the last word before the slash gives 2,445,200,000
  // bytes done, the text up to " MB" gives 4,890,500,000 in total, and the last word before "
  // MB/s" gives 41,200,000 bytes per second.
  const std::size_t slash = detail.find(" / ");
  if (slash == std::string_view::npos) return std::nullopt;
  const std::size_t mb = detail.find(" MB", slash + 3);
  if (mb == std::string_view::npos) return std::nullopt;
  const auto before = SetupNumberText::words(detail.substr(0, slash));
  if (before.empty()) return std::nullopt;
  auto done = SetupNumberText::readNumber(before.back());
  auto total = SetupNumberText::readNumber(detail.substr(slash + 3, mb - (slash + 3)));
  if (!done || !total) return std::nullopt;
  auto doneBytes = megabytes(*done);
  auto totalBytes = megabytes(*total);
  if (!doneBytes || !totalBytes) return std::nullopt;
  Reading reading{*doneBytes, *totalBytes, std::nullopt};
  if (const std::size_t rate = detail.find(" MB/s"); rate != std::string_view::npos) {
    const auto parts = SetupNumberText::words(detail.substr(0, rate));
    if (!parts.empty()) {
      if (auto speed = SetupNumberText::readNumber(parts.back()); speed && std::isfinite(*speed)) {
        reading.speed = *speed * 1000000.0;
      }
    }
  }
  return reading;
}

void SetupDownloadMeter::add(std::int64_t done, std::int64_t total, std::optional<double> speed, double at) {
  done_ = done;
  total_ = std::max<std::int64_t>(total, 0);
  if (speed && std::isfinite(*speed) && *speed > 0) reportedSpeed_ = *speed;
  // A count that falls means the download began again; samples from before would distort the
  // speed.
  if (!samples_.empty() && done < samples_.back().bytes) samples_.clear();
  samples_.push_back({at, done});
  if (samples_.size() >= 3) {
    // Drops old samples but keeps one at or before the window's start, so the span covers the full
    // window. With samples at 0, 4, 12 and 15 s the window starts at 5 s: 0 goes, and 4 stays
    // because 12 lies past the start.
    std::size_t drop = 0;
    while (samples_.size() - drop > 2 && samples_[drop + 1].at <= at - window) ++drop;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<long>(drop));
  }
}

std::optional<double> SetupDownloadMeter::fraction() const {
  if (total_ <= 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
}

std::optional<double> SetupDownloadMeter::speed() const {
  if (!samples_.empty()) {
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double span = last.at - first.at;
    // Under 1.5 s, or with no growth, the samples say too little, and the last positive speed the
    // tool reported is used.
    if (span >= 1.5 && first.bytes < last.bytes) {
      return (static_cast<double>(last.bytes) - static_cast<double>(first.bytes)) / span;
    }
  }
  if (reportedSpeed_ > 0) return reportedSpeed_;
  return std::nullopt;
}

std::optional<double> SetupDownloadMeter::secondsLeft() const {
  if (total_ <= 0) return std::nullopt;
  auto rate = speed();
  if (!rate || *rate <= 0) return std::nullopt;
  const double left = std::max(static_cast<double>(total_) - static_cast<double>(done_), 0.0);
  return left / *rate;
}

std::string SetupDownloadMeter::bytesText() const {
  return SizeText::progress(done_, total_);
}

std::string SetupDownloadMeter::remainingText(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds)) return "";
  if (*seconds < 60) return "Less than a minute left";
  auto minutes = SetupNumberText::truncated(std::ceil(*seconds / 60.0));
  if (!minutes) return "";
  // From 90 minutes on the text is in hours: 90 / 60 rounds to 2, so "1 hours" cannot come up.
  if (*minutes > 89) {
    const auto hours = static_cast<long long>(std::llround(static_cast<double>(*minutes) / 60.0));
    return "About " + std::to_string(hours) + " hours left";
  }
  return "About " + std::to_string(*minutes) + " min left";
}

}  // namespace tavrin
