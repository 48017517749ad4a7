// Process-wide constants, fixed once by the program entry before anything reads
// them. Everything else reads them through `processConstants()`.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavrin {

struct ProcessConstants {
  // Media control is compiled out of the application path in this build.
  bool mediaControlCompiled = false;
  // System notes are mirrored to the system log (VEMOVANTLE_LOG_SYSTEM=1).
  bool systemNotesEnabled = false;
  // The read-me of the diagnostics bundle (filled in by the bundle's owner).
  std::string diagnosticsReadme;
  std::string longCaptureMarker = "capturing.json";
  double longCaptureSampleRate = 16000.0;
  std::int64_t recoveryClipLimitBytes = 67'108'864;    // 64 MiB
  std::int64_t recoveryStoreLimitBytes = 201'326'592;  // 192 MiB
  double recoveryWAVSampleRate = 16000.0;
};

const ProcessConstants& processConstants();

// Step one of the entry, before the native media helper runs.
void setMediaControlCompiled(bool compiled);
// The rest, from the process environment; run once by the entry.
void fixProcessConstants(const std::map<std::string, std::string>& environment);

}  // namespace tavrin
