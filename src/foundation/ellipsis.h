// kEllipsis: the one character that marks text cut short in logs and reports.
#pragma once

#include <string_view>

namespace tavrin {

inline constexpr std::string_view kEllipsis = "\u2026";

}  // namespace tavrin
