// IndicatorModes: the command-line modes that draw the floating indicator
// into files for review (result pills, the sheet of every state, the
// synthetic waveform fixture), and the rows that run them and the display
// self-tests. Each builds its own views; no microphone, model or
// preference is touched. A folder or file that cannot be written ends the
// mode with status 1 and no closing line. Main thread.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

#include "cli/dispatch.h"

namespace tavrin::cli {

class IndicatorModes {
 public:
  static int resultPillSnapshot(const std::filesystem::path& folder, std::ostream& out);
  static int indicatorSnapshot(const std::filesystem::path& folder, std::ostream& out);
  static int airyLineRender(const std::filesystem::path& folder, std::ostream& out);

  // The display self-tests and the line render, tested before the early modes;
  // the result-pill and indicator snapshots, placed among the late modes.
  static std::vector<DispatchRow> displayRows();
  static std::vector<DispatchRow> snapshotRows();
};

}  // namespace tavrin::cli
