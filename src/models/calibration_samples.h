// CalibrationSamples: one retained calibration take at a time, kept in
// "<data>/calibration/<UUID>/" (folders 0700, files 0600): the take's audio,
// the unconfirmed reference, "metadata.json", and the transcript and raw text
// of each pass ("auto" first, then the chosen language). Pass file names use
// plain language codes only (letters, digits, "-"); the trash accepts only a
// direct child folder of the calibration root. Failures are returned, never
// thrown; what was written stays. Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/result.h"

namespace tavrin {

struct CalibrationFacts {
  std::string label = "custom";
  std::string reference;
  std::string asrProfile;
  bool punctuationEnabled = false;
  std::int64_t captureSeconds = 0;
};

class CalibrationSamples {
 public:
  CalibrationSamples(std::filesystem::path dataFolder, platform::Preferences& preferences)
      : root_(std::move(dataFolder) / "calibration"), preferences_(preferences) {}

  const std::filesystem::path& root() const { return root_; }
  std::optional<std::string> savedCalibration() const;
  // The saved sample went to the Trash.
  void forgetSaved() { preferences_.remove("savedCalibration"); }

  // A new sample from the take's audio; on success "savedCalibration" names it.
  platform::Result<void> retain(const std::filesystem::path& audio, const CalibrationFacts& facts);
  // One pass's reply: its two text files and its metrics.
  platform::Result<void> recordPass(const platform::Json& reply, const std::string& language);
  // The final metadata; the sample is then complete.
  platform::Result<void> finish(const CalibrationFacts& facts);
  // The take was cancelled: the sample folder and "savedCalibration" go.
  void discard();
  // Forgets the sample in progress (an interrupted take); files stay.
  void forget();

  bool active() const { return folder_.has_value(); }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  const std::vector<platform::Json>& metrics() const { return metrics_; }
  bool qualityWarning() const;

  // The folder the trash may take: a direct child of `root` named by `saved`.
  static std::optional<std::filesystem::path> trashTarget(const std::filesystem::path& root,
                                                          const std::string& saved);
  static platform::Json passMetrics(const platform::Json& reply, const std::string& language);

 private:
  platform::Result<void> write(const std::string& name, const std::string& bytes);
  platform::Json metadata(const CalibrationFacts& facts, bool final) const;

  std::filesystem::path root_;
  platform::Preferences& preferences_;
  std::optional<std::filesystem::path> folder_;
  std::vector<platform::Json> metrics_;
};

}  // namespace tavrin
