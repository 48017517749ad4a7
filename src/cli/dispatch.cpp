/*
 * Holds the tables of command-line modes and the loop that picks one. Each table is a list of rows
 * in test order, and dispatch() walks it, looks for a row's flags among the arguments and runs the
 * row's action with the index of the match. An action gives an exit status, which ends the search,
 * or nothing, which lets it go on. Fixed tables are function-local statics built on first use;
 * those that depend on start-up values or on other rows are built anew at each call.
 */
#include "cli/dispatch.h"

#include <algorithm>

#include <iostream>

#include "app/sound_server_inputs.h"
#include "capture/input_devices_mode.h"
#include "capture/protected_archive_mode.h"
#include "media/media_tool_fixtures.h"
#include "media/media_tool_modes.h"
#include "media/native_media_helper.h"
#include "media/system_script_executor.h"
#include "selftest/log_selftest.h"
#include "selftest/long_dictation_selftest.h"
#include "selftest/mac_features_selftest.h"
#include "selftest/media_selftest.h"
#include "selftest/meter_selftest.h"
#include "selftest/system_media_selftest.h"
#include "selftest/update_check_selftest.h"
#include "platform/desktop/desktop_configuration.h"
#include "platform/environment.h"
#include "platform/stand_in_machine.h"
#include "selftest/setup_ui_selftest.h"
#include "setup/setup_check_probe.h"
#include "support/support_prompt_snapshot.h"
#include "cli/indicator_modes.h"
#include "cli/toggle_command.h"
#include "selftest/settings/correct_last_pictures.h"
#include "selftest/settings/settings_snapshot.h"
#include "selftest/settings/quick_controls_snapshot.h"
#include "selftest/settings/settings_selftest_run.h"
#include "text/corrections_learn_mode.h"

namespace tavrin::cli {
namespace {

// Compares whole arguments, so `--toggle=1` does not match `--toggle`. When a flag is repeated the
// first one counts, and a mode that reads a companion argument reads the one after that.
std::optional<std::size_t> indexOf(const Arguments& arguments, const std::string& flag) {
  auto found = std::find(arguments.begin(), arguments.end(), flag);
  if (found == arguments.end()) return std::nullopt;
  return static_cast<std::size_t>(found - arguments.begin());
}

}  // namespace

// The wrapped action ignores the arguments and always gives a status, true becoming 0 and false 1,
// so a matched self-test row ends the dispatch even when its checks fail.
RowAction selftestRow(std::function<bool()> selftest) {
  return [selftest = std::move(selftest)](const Arguments&, std::size_t) -> std::optional<int> {
    return selftest() ? 0 : 1;
  };
}

RowAction statusRow(std::function<int()> mode) {
  // Any number the mode returns is passed on unchanged, and as it is always a value, a row built
  // here cannot decline.
  return [mode = std::move(mode)](const Arguments&, std::size_t) -> std::optional<int> { return mode(); };
}

const std::vector<DispatchRow>& helperRows() {
  static const std::vector<DispatchRow> rows = {
      {{"--native-media-helper"}, MatchKind::position,
       [](const Arguments& arguments, std::size_t index) -> std::optional<int> {
         // Hands over only what follows the flag. With {"tavrin", "--native-media-helper", "a",
         // "b"} the index is 1 and the helper gets {"a", "b"}; with the flag last, both iterators
         // are the end and it gets an empty list.
         return runNativeMediaHelper(Arguments(arguments.begin() + static_cast<long>(index) + 1, arguments.end()));
       }},
  };
  return rows;
}

std::vector<DispatchRow> inputDeviceRows(const LaunchEnvironment& launch) {
  const auto desktop = launch.variables.find(platform::kDesktopConfigurationVariable);
  // A desktop variable that is present but empty counts as unset, so it does not by itself choose
  // the described devices.
  const bool standIn = launch.audioDevices || (desktop != launch.variables.end() && !desktop->second.empty());
  if (standIn) return {{{"--input-devices"}, MatchKind::contains, statusRow([] { return inputDevicesMode(std::cout); })}};
  // Both branches give one row with the same flag, so the caller's test order does not depend on
  // which source of devices was chosen.
  return {{{"--input-devices"}, MatchKind::contains,
           statusRow([] { return SoundServerInputs::print(std::cout, std::cerr); })}};
}

const std::vector<DispatchRow>& toggleRows() {
  static const std::vector<DispatchRow> rows = {
      {{"--toggle"}, MatchKind::contains,
       statusRow([] { return ToggleCommand::run(DictationPaths::shared().applicationFolder(), std::cerr); })},
  };
  return rows;
}

const std::vector<DispatchRow>& earlyRows() {
  // Order matters only when a command line names several of these flags: the row nearer the top
  // wins. A row may list several flags, as the skipped-playback row does, and any one of them
  // selects it.
  static const std::vector<DispatchRow> rows = {
      {{"--mac-features-selftest"}, MatchKind::contains, selftestRow([] { return macFeaturesSelftest(); })},
      {{"--corrections-learn"}, MatchKind::contains,
       statusRow([] { return correctionsLearnMode(std::cin, std::cout, std::cerr); })},
      {{"--system-media-selftest"}, MatchKind::contains, statusRow([] {
         systemMediaSelftest();
         return 0;
       })},
      {MediaToolFixtures::skippedFlags(), MatchKind::contains,
       statusRow([] { return MediaToolModes::playbackSkipped(std::cout); })},
      {{"--media-script-compile"}, MatchKind::contains,
       statusRow([] { return MediaToolModes::scriptCompile(SystemScriptExecutor::shared(), std::cout); })},
      {{"--media-browser-fixtures"}, MatchKind::contains,
       statusRow([] { return MediaToolModes::browserFixtures(std::cout); })},
      {{"--media-selftest"}, MatchKind::contains, selftestRow([] { return mediaSelftest(); })},
      {{"--meter-selftest"}, MatchKind::contains, selftestRow([] { return meterSelftest(); })},
      {{"--long-dictation-selftest"}, MatchKind::contains, selftestRow([] { return longDictationSelftest(); })},
      {{"--log-selftest"}, MatchKind::contains, statusRow([] { return runLogSelftest(); })},
      {{"--update-check-selftest"}, MatchKind::contains, selftestRow([] { return updateCheckSelftest(); })},
  };
  return rows;
}

// The late modes in their order: the protected archive first, so a command line
// that also names a snapshot archives and renders nothing.
std::vector<DispatchRow> lateRows() {
  // Gives the argument after the flag just as it stands, or nothing when the flag is last. The
  // snapshot rows that use it still run without a folder and pass the nothing on, so the mode
  // itself decides what a missing folder means.
  auto folderArgument = [](const Arguments& arguments, std::size_t index) {
    std::optional<std::string> folder;
    if (index + 1 < arguments.size()) folder = arguments[index + 1];
    return folder;
  };
  // These rows are placed by position below, 0 for the result pill and 1 for the indicator, so
  // reordering snapshotRows() would change the test order here. at() throws if the list becomes
  // shorter than that.
  const std::vector<DispatchRow> snapshots = IndicatorModes::snapshotRows();
  std::vector<DispatchRow> rows = {
      {{"--archive-protected-audio"}, MatchKind::position,
       [](const Arguments& arguments, std::size_t index) -> std::optional<int> {
         return archiveProtectedAudioMode(arguments, index, std::cout, std::cerr);
       }},
      {{"--setup-ui-selftest"}, MatchKind::contains, selftestRow([] {
         // The render folder is looked up when the row runs, not when the table is built.
         return setupUISelftest(std::cout, platform::environmentValue("VEMO_SETUP_RENDER_DIR"),
                                platform::StandInMachine{}.facts());
       })},
      {{"--setup-check-probe"}, MatchKind::contains,
       statusRow([] { return SetupCheckProbe::run(DictationPaths::shared(), std::cout); })},
      {{"--settings-snapshot"}, MatchKind::position,
       [folderArgument](const Arguments& arguments, std::size_t index) -> std::optional<int> {
         return SettingsSnapshot::run(folderArgument(arguments, index), std::cout, std::cerr, CorrectLastPictures::snap);
       }},
      {{"--quick-controls-snapshot"}, MatchKind::position,
       [folderArgument](const Arguments& arguments, std::size_t index) -> std::optional<int> {
         return QuickControlsSnapshot::run(folderArgument(arguments, index), std::cout, std::cerr);
       }},
      snapshots.at(0),  // the result pill
      {{"--support-prompt-snapshot"}, MatchKind::position,
       [folderArgument](const Arguments& arguments, std::size_t index) -> std::optional<int> {
         return SupportPromptSnapshot::run(folderArgument(arguments, index), std::cout, std::cerr);
       }},
      snapshots.at(1),  // the indicator
  };
  return rows;
}

std::vector<DispatchRow> settingsSelftestRows(const std::map<std::string, std::string>& variables) {
  auto environment = SettingsSelfTestEnvironment::from([&variables](const char* key) -> std::optional<std::string> {
    // A key that is absent gives nothing, while one set to empty text gives an empty string, so
    // the two cases stay distinct for the reader.
    auto found = variables.find(key);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
  // The environment is captured by value because the row outlives this function's locals.
  return {{{"--settings-selftest"}, MatchKind::contains, statusRow([environment] {
             return SettingsSelfTestRun::run(environment, std::cout, std::cerr);
           })}};
}

// The table's order decides, not the order on the command line. With earlyRows(), `--log-selftest
// --meter-selftest` runs the meter test, since its row stands higher.
std::optional<int> dispatch(const Arguments& arguments, const std::vector<DispatchRow>& rows) {
  for (const auto& row : rows) {
    for (const auto& flag : row.flags) {
      // Position rows and contains rows both find the first argument equal to the flag.
      std::optional<std::size_t> index = indexOf(arguments, flag);
      if (!index) continue;
      // Only a row that gives a status ends the search; a status of 0 counts too, because the
      // optional is tested and not the number in it.
      if (std::optional<int> status = row.action(arguments, *index)) return status;
      // The row declined, so its remaining flags are skipped and the next row is tried; its action
      // runs at most once per dispatch.
      break;
    }
  }
  // Reached when nothing matched, when every matching row declined, or when the table is empty.
  return std::nullopt;
}

}  // namespace tavrin::cli
