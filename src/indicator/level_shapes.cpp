/*
 * Turns a run of samples into drawable shapes in two independent ways. Bars come straight from
 * bucket peaks. For the line, airyDisplaySamples() smooths and thins the samples, and
 * liquidLinePath() bends a curve through whatever samples it is given. Nothing is kept between
 * calls.
 */
#include "indicator/level_shapes.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

using platform::Point;
using platform::Rect;

std::vector<double> reactiveBarLevels(const std::vector<float>& levels, int count) {
  std::vector<double> out;
  const long a = static_cast<long>(levels.size());
  if (a == 0 || count < 1) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    // Integer division splits the samples with no gaps: 10 samples in 4 bars give 0–1, 2–4, 5–6
    // and 7–9.
    long start = a * i / count;
    long end = a * (i + 1) / count;
    // With fewer samples than bars a bucket could be empty, so it takes at least one: 3 samples in
    // 5 bars read samples 0, 0, 1, 1, 2.
    long upper = std::min(a, std::max(start + 1, end));
    float peak = 0;
    for (long k = start; k < upper; ++k) peak = std::max(peak, std::fabs(levels[static_cast<std::size_t>(k)]));
    out.push_back(static_cast<double>(std::min(peak, 1.0f)));
  }
  return out;
}

std::vector<float> airyDisplaySamples(const std::vector<float>& s) {
  const std::size_t n = s.size();
  if (n < 2) return s;
  std::vector<float> m(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The end samples stand in for their missing neighbours; the weights add up to 1, so a flat
    // line keeps its level.
    float before = s[k == 0 ? 0 : k - 1];
    float after = s[std::min(k + 1, n - 1)];
    m[k] = 0.2f * before + 0.6f * s[k] + 0.2f * after;
  }
  const std::size_t c = std::min<std::size_t>(n, 24);
  std::vector<float> out(c);
  for (std::size_t j = 0; j < c; ++j) {
    // Spreads the output evenly from the first sample to the last: 47 samples in 24 points step by
    // 2. Up to 24 samples, f equals j and nothing is resampled. c is at least 2 here, so the
    // divisor is not zero.
    float f = static_cast<float>(j) * static_cast<float>(n - 1) / static_cast<float>(c - 1);
    std::size_t i = std::min(static_cast<std::size_t>(std::floor(f)), n - 1);
    std::size_t i1 = std::min(i + 1, n - 1);
    float t = f - static_cast<float>(i);
    out[j] = t * m[i1] + (1 - t) * m[i];
  }
  return out;
}

platform::Path liquidLinePath(const std::vector<float>& s, const Rect& r) {
  platform::Path path;
  path.lineCap = platform::LineCap::round;
  path.lineJoin = platform::LineJoin::round;
  const std::size_t n = s.size();
  if (n <= 1) return path;
  const std::size_t last = n - 1;
  std::vector<Point> p(n);
  for (std::size_t j = 0; j <= last; ++j) {
    // Pins both ends to the middle line and lets the swing grow by a quarter per point, reaching
    // full height at the fifth.
    double taper = std::min(static_cast<double>(std::min(j, last - j)) * 0.25, 1.0);
    p[j] = {r.minX() + r.width() * static_cast<double>(j) / static_cast<double>(last),
            r.midY() + taper * (r.height() * static_cast<double>(s[j]) * 0.46)};
  }
  auto clampY = [&](double y) { return std::min(std::max(y, r.minY()), r.maxY()); };
  path.moveTo(p[0]);
  for (std::size_t k = 0; k < last; ++k) {
    Point prev = p[k == 0 ? 0 : k - 1];
    Point p1 = p[k];
    Point p2 = p[k + 1];
    Point next = p[std::min(k + 2, last)];
    // A sixth of the distance between a point's neighbours turns the spline's tangent into a
    // Bézier handle. Only y needs clamping, since evenly spaced points keep x between the
    // segment's ends.
    Point c1{p1.x + (p2.x - prev.x) / 6, clampY(p1.y + (p2.y - prev.y) / 6)};
    Point c2{p2.x - (next.x - p1.x) / 6, clampY(p2.y - (next.y - p1.y) / 6)};
    path.curveTo(p2, c1, c2);
  }
  return path;
}

}  // namespace tavrin
