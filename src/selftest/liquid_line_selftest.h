// The liquid-line self-test: a private level meter fed square waves, the
// pill's top placement on synthetic screens, and the spline through signed
// samples. No microphone, screen, preference or file is touched; the only
// output is one JSON line. The placement and spline functions come in as
// arguments so a broken one can be shown to fail. Main thread.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "indicator/indicator_placement.h"
#include "platform/ui/graphics.h"

namespace tavrin {

// What the liquid-line self-test exercises besides the meter.
struct LiquidLineFunctions {
  std::function<IndicatorPlacement(platform::Size, const IndicatorScreenGeometry&)> placement;
  std::function<platform::Path(const std::vector<float>&, const platform::Rect&)> path;
  static LiquidLineFunctions real();
};

// The 13 checks by name.
std::map<std::string, bool> liquidLineChecks(const LiquidLineFunctions& functions);
// Prints the one JSON report line; true when every check passed.
bool liquidLineSelftest(std::ostream& out, const LiquidLineFunctions& functions);
bool liquidLineSelftest(std::ostream& out);

}  // namespace tavrin
