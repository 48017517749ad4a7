// Level shapes: the pure functions that turn the meter's signed waveform
// into what the pill draws: bar levels for the recording bars, and the
// smoothed samples and spline of the liquid line. Any thread.
#pragma once

#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"

namespace tavrin {

// `count` levels, each the largest magnitude of its bucket, capped at 1.
std::vector<double> reactiveBarLevels(const std::vector<float>& levels, int count);
// Smoothed (0.2, 0.6, 0.2) and resampled to at most 24 points.
std::vector<float> airyDisplaySamples(const std::vector<float>& samples);
// A Catmull-Rom spline through the samples, tapered at both ends, with its
// control points kept inside `rect`; empty for fewer than two samples.
platform::Path liquidLinePath(const std::vector<float>& samples, const platform::Rect& rect);

}  // namespace tavrin
