// The meter self-test ("--meter-selftest"): the audio-input decisions of a
// take on fixture devices and a test clock (level meter, dead input, capture
// restart rules, engine watch, silent-input memory, input resolution, the
// device-change debounce, switch policy and system listeners). Prints one
// JSON line {"checks":{...},"microphoneOpened":false,"passed":...}.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace tavrin {

// The indicator's design width of the notice pill with the given status text,
// with or without the warning glyph. The indicator registers its own; until
// then a stand-in with the same glyph slot is used.
using IndicatorWidthProbe = std::function<double(const std::string& status, bool warning)>;
void setIndicatorWidthProbe(IndicatorWidthProbe probe);

bool meterSelftest();
bool meterSelftest(std::ostream& out);

}  // namespace tavrin
