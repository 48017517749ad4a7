// setupUISelftest: the self-test of the first-run setup ("--setup-ui-selftest").
// It drives the path resolver, the app-config repair, real SetupFlows over
// FakeSetupRunner and real setup windows that are never shown through a
// whole first run and its failures, inside its own temporary folder; prints
// the CREDIT and FAIL lines, one JSON line and the summary; and answers
// whether every check passed. With a render folder each page snapshot is also
// written there as "setup-<state>.png". The windows read the processor and
// the memory of `machine` (the stand-in machine's from the command line).
// Main thread only.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/machine_facts.h"

namespace tavrin {

bool setupUISelftest(std::ostream& out, const std::optional<std::string>& renderFolder,
                     const platform::MachineFacts& machine);

}  // namespace tavrin
