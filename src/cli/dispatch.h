// The command-line dispatch: an ordered table of flags tested one after
// another; the first row that matches runs its mode and gives the process's
// exit status, and nothing after it is tested. With no match the application
// starts. Adding a mode is one row: flag(s), how they match, what runs.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/launch_environment.h"

namespace tavrin::cli {

using Arguments = std::vector<std::string>;  // program path first

enum class MatchKind {
  contains,  // some argument equals the flag
  position,  // the first argument equal to the flag; the mode reads what follows it
};

// Runs a mode; `flagIndex` is the index of the matched flag. Nothing means the
// row declines (a missing companion argument it ignores) and dispatch goes on.
using RowAction = std::function<std::optional<int>(const Arguments& arguments, std::size_t flagIndex)>;

struct DispatchRow {
  std::vector<std::string> flags;  // any one of them matches
  MatchKind match;
  RowAction action;
};

// A self-test row: exit status 0 when every check held, else 1.
RowAction selftestRow(std::function<bool()> selftest);
// A mode that gives its own exit status.
RowAction statusRow(std::function<int()> mode);

// The native media helper, tested on the raw argument vector before the process constants are set.
const std::vector<DispatchRow>& helperRows();
// The input-device listing, the first row tested before the application object
// exists: the described devices of a stand-in run (TAVRIN_AUDIO_DEVICES or
// TAVRIN_DESKTOP set), else the sound server's, as the application would use.
std::vector<DispatchRow> inputDeviceRows(const LaunchEnvironment& launch);
// `--toggle`, tested first once the process constants are set: the sooner it
// reaches the running instance, the closer it lands to the key press it stands for.
const std::vector<DispatchRow>& toggleRows();
// The tool modes and self-tests tested before the application object exists, then
// the archive, setup and snapshot modes (`lateRows`), each in test order.
const std::vector<DispatchRow>& earlyRows();
std::vector<DispatchRow> lateRows();
// The settings self-test, tested after every other row; it reads the start-up variables it is given.
std::vector<DispatchRow> settingsSelftestRows(const std::map<std::string, std::string>& variables);

// The exit status of the first row that matches and runs; nothing when none does.
std::optional<int> dispatch(const Arguments& arguments, const std::vector<DispatchRow>& rows);

}  // namespace tavrin::cli
