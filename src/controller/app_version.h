// The version texts of the running application: "VemoVantleVersion" from the
// bundle information, else "CFBundleShortVersionString", with " (build N)"
// when "CFBundleVersion" is there; "dev" when neither version key holds a text.
// The build marker is a label fixed when the program is compiled.
#pragma once

#include <string>

#include "platform/json.h"

namespace tavrin {

// The version text for a bundle information document.
std::string appVersionText(const platform::Json& info);

}  // namespace tavrin
