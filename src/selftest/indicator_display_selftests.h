// The display self-tests of the command line: the airy line's display
// samples, the reactive bars with the pill's short texts, and the settings
// window's placement on odd screens. None opens a microphone, a model or a window. The
// function under test comes in as an argument so a broken one can be shown
// to fail. Each prints its summary (or JSON) line to `out` only when it
// passes and answers whether it did. Main thread.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"

namespace tavrin {

using AirySamplesFunction = std::function<std::vector<float>(const std::vector<float>&)>;
using BarLevelsFunction = std::function<std::vector<double>(const std::vector<float>&, int)>;
using SettingsFrameFunction = std::function<platform::Rect(const platform::Rect&, const platform::Rect&)>;

bool airyLineSelftest(std::ostream& out, const AirySamplesFunction& airy);
bool airyLineSelftest(std::ostream& out);
bool reactiveBarsSelftest(std::ostream& out, const BarLevelsFunction& bars);
bool reactiveBarsSelftest(std::ostream& out);
bool settingsPlacementSelftest(std::ostream& out, const SettingsFrameFunction& frame);
bool settingsPlacementSelftest(std::ostream& out);

// The pill's lime pixels, drawn in the light appearance at 2x.
class DictationIndicatorView;
int limePixels(DictationIndicatorView& view);

}  // namespace tavrin
