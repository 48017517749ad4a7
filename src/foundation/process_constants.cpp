/*
 * Keeps one process-wide record in a function-local static, handed out read-only by
 * processConstants and changed by the two setters. Access to its fields takes no lock, so the
 * setters must be done before other threads read them.
 */
#include "foundation/process_constants.h"

#include "foundation/diagnostics_readme.h"

namespace tavrin {
namespace {

ProcessConstants& mutableConstants() {
  static ProcessConstants constants;
  return constants;
}

}  // namespace

const ProcessConstants& processConstants() { return mutableConstants(); }

void setMediaControlCompiled(bool compiled) { mutableConstants().mediaControlCompiled = compiled; }

void fixProcessConstants(const std::map<std::string, std::string>& environment) {
  ProcessConstants& constants = mutableConstants();
  auto system = environment.find("VEMOVANTLE_LOG_SYSTEM");
  // Only the exact text "1" turns the notes on; "true" or a missing variable leaves them off.
  constants.systemNotesEnabled = system != environment.end() && system->second == "1";
  constants.diagnosticsReadme = diagnosticsReadmeText();
  constants.longCaptureMarker = "capturing.json";
  constants.longCaptureSampleRate = 16000.0;
  constants.recoveryClipLimitBytes = 67'108'864;
  constants.recoveryStoreLimitBytes = 201'326'592;
  constants.recoveryWAVSampleRate = 16000.0;
}

}  // namespace tavrin
