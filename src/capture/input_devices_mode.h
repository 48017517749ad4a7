// The "--input-devices" command-line mode: one line per input device, then
// how a take without a chosen microphone would resolve with the
// built-in-over-Bluetooth switch on and off.
#pragma once

#include <iosfwd>

namespace tavrin {

// Prints the lines; the exit status (always 0).
int inputDevicesMode(std::ostream& out);

}  // namespace tavrin
