// The fixed read-me that every diagnostics bundle carries: what is inside and
// what is left out by design. The program entry stores it once at start.
#pragma once

#include <string>

namespace tavrin {

const std::string& diagnosticsReadmeText();

}  // namespace tavrin
