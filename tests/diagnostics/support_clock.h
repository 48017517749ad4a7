// T: the fixed "now" of the support prompt tests, in epoch seconds.
#pragma once

namespace tavrin {

inline constexpr double T = 1'800'000'000;

}  // namespace tavrin
