/*
 * Drives an InputEnvelope with made-up samples and asks whether its waveform follows them, then
 * checks frames and a curve from the two functions passed in. The level checks run as one
 * continuous session on a single meter and clock, so each starts from what the last left behind.
 * Results gather in a map by name and leave as one JSON line, printed on failure as well as on
 * success.
 */
#include "selftest/liquid_line_selftest.h"

#include <cmath>

#include "capture/input_envelope.h"
#include "indicator/indicator_size.h"
#include "indicator/level_shapes.h"
#include "platform/json.h"

namespace tavrin {

using platform::Rect;

namespace {

// The clock belongs to the harness, not to the meter, so time keeps rising when the meter is
// replaced.
struct MeterHarness {
  InputEnvelope meter;
  double clock = 1.0;

  // A square wave whose sign flips every 4 frames, at 1 000 frames a second.
  void feed(float amplitude, int frames) {
    for (int i = 0; i < frames; ++i) {
      clock += 0.001;
      // Bit 2 of the index picks the sign: frames 0 to 3 are positive, 4 to 7 negative. The wave
      // averages zero over 8 frames, so removing a constant offset leaves it alone.
      float s = (i & 4) == 0 ? amplitude : -amplitude;
      // The square, the magnitude and the signed sample must describe the same value.
      meter.appendFrame(double(s) * double(s), std::fabs(s), 1, 1000, clock, s);
    }
  }
  float peak() const {
    float p = 0;
    // std::max keeps p when w is NaN, so a NaN does not show up here; the finite_bounded check
    // looks for it separately.
    for (float w : meter.waveform) p = std::max(p, std::fabs(w));
    return p;
  }
  // Flat means exactly zero, with no tolerance.
  bool flat() const {
    for (float w : meter.waveform) {
      if (w != 0) return false;
    }
    return true;
  }
};

void levelChecks(std::map<std::string, bool>& checks) {
  MeterHarness h;
  h.feed(0, 200);
  checks["silence_flat"] = h.flat();
  h.feed(0.01f, 200);
  float quiet = h.peak();
  bool above = false, below = false;
  for (float w : h.meter.waveform) {
    above = above || w > 0;
    below = below || w < 0;
  }
  checks["signed_pcm"] = above && below;
  h.feed(0.7f, 200);
  checks["louder_higher"] = h.peak() > quiet;
  bool bounded = true;
  for (float w : h.meter.waveform) bounded = bounded && std::isfinite(w) && std::fabs(w) <= 1;
  checks["finite_bounded"] = bounded;
  // 400 frames are 0.4 seconds of silence, the time the meter has to fall from loud to exactly
  // zero.
  h.feed(0, 400);
  checks["silence_settles"] = h.flat();
  h.feed(0.7f, 200);
  // Called for its effect on the waveform: one second without new frames must clear it.
  h.meter.snapshot(h.clock + 1.0);
  checks["stale_flat"] = h.flat();
  // A fresh meter, so the loud wave before cannot affect the result. A constant 0.5 is an offset,
  // not sound, and must come out as zero.
  h.meter = InputEnvelope();
  for (int i = 0; i < 400; ++i) {
    h.clock += 0.001;
    h.meter.appendFrame(0.25, 0.5f, 1, 1000, h.clock, 0.5f);
  }
  checks["dc_removed"] = h.flat();
}

void placementChecks(std::map<std::string, bool>& checks, const LiquidLineFunctions& f) {
  const Rect screen(0, 0, 1512, 982);
  const Rect visible(0, 38, 1512, 906);
  const IndicatorScreenGeometry notched{screen, visible, 30, Rect(850, 952, 662, 30), Rect(0, 952, 662, 30)};
  const IndicatorScreenGeometry narrow{screen, visible, 30, Rect(850, 952, 100, 30), Rect(850, 952, 100, 30)};
  const IndicatorScreenGeometry plain{screen, visible, 0, std::nullopt, std::nullopt};
  const Rect secondFrame(-1920, -200, 1920, 1080);
  const IndicatorScreenGeometry second{secondFrame, secondFrame.insetBy(0, 30), 0, std::nullopt, std::nullopt};
  const platform::Size expanded = dimensions(IndicatorSize::expanded);

  bool anchored = true, exact = true;
  for (IndicatorSize size : kAllIndicatorSizes) {
    IndicatorPlacement p = f.placement(dimensions(size), notched);
    // The left edge is 850 + 8 and the top is the screen's own, so every size hangs from the same
    // corner.
    anchored = anchored && p.frame.minX() == 858 && p.frame.maxY() == 982 && p.mode == "notch-top-right-wing";
    exact = exact && p.frame.size == dimensions(size);
  }
  checks["top_anchor_all_sizes"] = anchored;
  checks["exact_sizes"] = exact && dimensions(IndicatorSize::comfort) == platform::Size{115, 31};
  checks["external_below_menu"] = f.placement(expanded, plain).frame.maxY() == visible.maxY() - 6;
  // Both strips are just 100 points wide here, so the expanded pill has to drop below their lower
  // edge at 952.
  checks["fallback_avoids_camera"] = f.placement(expanded, narrow).frame.maxY() < 952;
  Rect onSecond = f.placement(expanded, second).frame;
  checks["secondary_screen"] = onSecond.minX() >= secondFrame.minX() && onSecond.maxX() <= secondFrame.maxX() &&
                               onSecond.minY() >= secondFrame.minY() && onSecond.maxY() <= secondFrame.maxY();
  platform::Path spline = f.path({-1, 1, -0.5f, 0.5f, 0}, Rect(0, 0, 100, 40));
  // Five samples make five path elements. A curve through -1 and 1 could overshoot them, so its
  // bounds must stay within the 40 points of height.
  checks["continuous_spline"] =
      spline.elementCount() == 5 && spline.bounds().minY() >= 0 && spline.bounds().maxY() <= 40;
}

}  // namespace

LiquidLineFunctions LiquidLineFunctions::real() { return {indicatorPlacement, liquidLinePath}; }

// The level checks take no function from outside; a broken one passed in can fail the placement
// group alone.
std::map<std::string, bool> liquidLineChecks(const LiquidLineFunctions& functions) {
  std::map<std::string, bool> checks;
  levelChecks(checks);
  placementChecks(checks, functions);
  return checks;
}

bool liquidLineSelftest(std::ostream& out, const LiquidLineFunctions& functions) {
  std::map<std::string, bool> checks = liquidLineChecks(functions);
  bool passed = true;
  platform::Json results = platform::Json::object();
  for (const auto& [name, ok] : checks) {
    results[name] = ok;
    passed = passed && ok;
  }
  platform::Json report = {{"passed", passed},
                           {"checks", results},
                           {"microphoneOpened", false},
                           {"indicatorStyle", "liquid-line"}};
  out << platform::dumpJson(report, platform::kJsonCompactSorted) << "\n";
  return passed;
}

bool liquidLineSelftest(std::ostream& out) { return liquidLineSelftest(out, LiquidLineFunctions::real()); }

}  // namespace tavrin
