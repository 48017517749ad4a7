// The diagnostics log's line layout, appended to a caller's buffer so the log's
// queue formats every line into one reused string. Same text as
// DiagnosticsLog::format; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "foundation/diagnostic_value.h"
#include "platform/clock.h"

namespace tavrin {

void appendLogLine(std::string& out, DiagnosticLevel level, std::string_view component, std::string_view event,
                   const DiagnosticFields& fields, platform::WallTime at);

}  // namespace tavrin
