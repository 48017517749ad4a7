// indicatorPositionChecks: the floating indicator's placement, drop and
// storage rules on synthetic screens, then its pointer and panel behaviour
// with synthetic mouse events handed straight to a real view (never shown,
// callbacks replaced by counters). Answers check name → held. Reads no real
// screen, writes no preference, logs nothing. Main thread.
#pragma once

#include <map>
#include <string>

namespace tavrin {

std::map<std::string, bool> indicatorPositionChecks();

}  // namespace tavrin
