// SetupWindowPage: the five pages of the setup window, in order; raw values
// are the case names. Pure lookups.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

enum class SetupWindowPage { check, agree, install, permissions, ready };

std::string_view rawValue(SetupWindowPage page);
std::optional<SetupWindowPage> setupWindowPageFromRaw(std::string_view raw);

}  // namespace tavrin
