// PrivateFileRecoveryChecks: the mac-features self-test's eight checks of the
// private-file guards (no read through a link, no write over 1 MiB) and of the
// recovery store: exporting a kept recording, copying a failed 48 kHz capture
// in as compact 16 kHz mono 16-bit WAV, the three-recording limit and the
// expiry of old recordings beside a folder the store does not own. Works only
// in the test folder; its audio fixtures are written with the platform's
// audio files. Steps that must succeed throw. One thread, one run.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "selftest/feature_check_table.h"

namespace tavrin {

class PrivateFileRecoveryChecks {
 public:
  PrivateFileRecoveryChecks(FeatureCheckTable& table, std::filesystem::path folder, DiagnosticsLog& log)
      : table_(table), folder_(std::move(folder)), log_(log) {}

  // Needs the "history.json" the history file check left in the folder.
  void privateFiles();
  void recovery();

  // One second of a 440 Hz tone at 48 kHz, 0.25 high, as a float CAF.
  static void writeToneFixture(const std::filesystem::path& file);
  // 16 frames of 16 kHz silence as a float WAV.
  static void writeSilenceFixture(const std::filesystem::path& file);
  // A compact recovery copy: ".wav", 16 kHz, one channel, 16-bit integer PCM,
  // about `frames` long and under a quarter of the source's size.
  static bool isCompactCopy(const std::filesystem::path& copy, const std::filesystem::path& source,
                            std::int64_t frames);

 private:
  void exports();
  void copies();

  FeatureCheckTable& table_;
  std::filesystem::path folder_;
  DiagnosticsLog& log_;
};

}  // namespace tavrin
