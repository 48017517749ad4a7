// DiagnosticsArchive: builds one diagnostics zip from the log files, the data
// folder's status snapshot and error tails, and the system and settings texts.
// Files are staged in a private folder (0700) that is removed however the
// build ends; every text passes BundleTextFilter; an audio file anywhere in the
// staging folder, or a folder that cannot be checked, refuses the export. The
// zip appears under its final name only when complete (see ZipArchiveWriter).
// Blocking file work: call it off the main thread. Stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin {

struct DiagnosticsArchiveInputs {
  std::vector<std::filesystem::path> logFiles;
  std::filesystem::path dataDirectory;
  std::string systemText;
  std::string settingsText;
  std::string readme;
};

class DiagnosticsArchive {
 public:
  DiagnosticsArchive() = delete;

  static constexpr std::int64_t maxLogBytes = 2'097'152;
  static constexpr std::int64_t maxTailBytes = 524'288;
  static constexpr std::size_t maxTailLines = 2000;
  static const char* const audioRefusal;

  // Builds the zip at `destination` (which must not exist: EEXIST otherwise); its
  // top folder is the destination's name without ".zip".
  static platform::Result<bool> build(const DiagnosticsArchiveInputs& inputs, const std::filesystem::path& destination);

  // The extensions the audio guard refuses: caf wav aif aiff m4a mp3 flac ogg opus.
  static bool isAudioName(const std::filesystem::path& name);
};

// The bundle with the process's read-me.
platform::Result<bool> buildDiagnosticsArchive(const std::vector<std::filesystem::path>& logFiles,
                                               const std::filesystem::path& dataDirectory,
                                               const std::string& systemText, const std::string& settingsText,
                                               const std::filesystem::path& destination);

}  // namespace tavrin
