/*
 * Keeps one calibration take on disk and its pass metrics in memory. A sample goes through retain,
 * then recordPass for each pass, then finish, which replaces the first metadata with one that
 * holds the comparisons. All of them write into folder_, and writing fails while it is empty, so
 * retain has to come first. The saved name in the preferences outlives folder_, so a sample can
 * still be found after forget().
 */
#include "models/calibration_samples.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "foundation/safe_file.h"
#include "models/language_choices.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

platform::Error failure(const std::string& message) { return platform::Error{"Calibration", 1, message}; }

// The chmod follows even a fresh mkdir, because the umask can narrow the mode and a folder that
// already existed has its own. With create set, an existing folder is an error, so a new sample
// never shares one.
platform::Result<void> privateFolder(const fs::path& folder, bool create) {
  if (create && ::mkdir(folder.c_str(), 0700) != 0) return platform::Error::posix(errno);
  if (::chmod(folder.c_str(), 0700) != 0) return platform::Error::posix(errno);
  return {};
}

}  // namespace

std::optional<std::string> CalibrationSamples::savedCalibration() const {
  auto saved = preferences_.stringForKey("savedCalibration");
  if (!saved || saved->empty()) return std::nullopt;
  return saved;
}

// The name is joined to the folder as it is, so callers pass fixed names or names built from a
// language code that was checked first.
platform::Result<void> CalibrationSamples::write(const std::string& name, const std::string& bytes) {
  if (!folder_) return failure("No calibration sample is being kept");
  const int error = safe_file::replaceAtomically(*folder_ / name, bytes, 0600, ".calibration-");
  if (error != 0) return platform::Error::posix(error);
  if (::chmod((*folder_ / name).c_str(), 0600) != 0) return platform::Error::posix(errno);
  return {};
}

// The final document replaces the first one whole: "retention" goes and "comparisons" comes in.
// The reference is marked unconfirmed in both.
platform::Json CalibrationSamples::metadata(const CalibrationFacts& facts, bool final) const {
  platform::Json document = platform::Json::object();
  document["referenceConfirmed"] = false;
  document["evaluationLabel"] = facts.label;
  document["asrProfile"] = facts.asrProfile;
  document["punctuationEnabled"] = facts.punctuationEnabled;
  document["captureSeconds"] = facts.captureSeconds;
  if (final) {
    document["status"] = "retained for user-confirmed reference comparison";
    document["comparisons"] = metrics_;
  } else {
    document["retention"] = "One explicitly armed local sample";
    document["status"] = "captured; comparing Auto and selected language";
  }
  return document;
}

platform::Result<void> CalibrationSamples::retain(const fs::path& audio, const CalibrationFacts& facts) {
  // The old state is cleared first, so a failure before the new folder exists leaves no sample
  // active and no metrics from the last one.
  folder_.reset();
  metrics_.clear();
  std::error_code error;
  fs::create_directories(root_, error);
  if (error) return platform::Error::posix(error.value());
  if (auto forced = privateFolder(root_, false); !forced) return forced;
  const fs::path folder = root_ / safe_file::newUUIDString();
  if (auto made = privateFolder(folder, true); !made) return made;
  // Set before the audio is read, so after a later failure the sample counts as active and
  // discard() can still remove the partly filled folder.
  folder_ = folder;
  const auto bytes = safe_file::readNoFollow(audio, 64 * 1'048'576);
  if (!bytes.ok()) return failure("The recording could not be read");
  if (auto copied = write("audio.caf", bytes.bytes); !copied) return copied;
  if (auto reference = write("suggested-reference-unconfirmed.txt", facts.reference); !reference) return reference;
  if (auto meta = write("metadata.json", platform::dumpJson(metadata(facts, false), platform::kJsonCompact)); !meta) {
    return meta;
  }
  // Stored last, so the name is saved only once the audio, the reference and the first metadata
  // have all been written.
  preferences_.set("savedCalibration", folder.string());
  return {};
}

// Drops the texts, which have files of their own, and the reply's id and type. The language is set
// after the loop, so it wins over a "requestedLanguage" in the reply.
platform::Json CalibrationSamples::passMetrics(const platform::Json& reply, const std::string& language) {
  platform::Json metrics = platform::Json::object();
  for (const auto& [key, value] : reply.items()) {
    if (key == "text" || key == "raw_text" || key == "id" || key == "type") continue;
    metrics[key] = value;
  }
  metrics["requestedLanguage"] = language;
  return metrics;
}

platform::Result<void> CalibrationSamples::recordPass(const platform::Json& reply, const std::string& language) {
  // The code becomes part of two file names, so it is checked before either is built; "en" gives
  // "transcript-en.txt" and "raw-en.txt".
  if (!LanguageChoices::plainCode(language)) return failure("The language code is not a plain code");
  const std::string text = platform::jsonString(reply, "text").value_or("");
  // A reply without "raw_text" writes the same text to both files, and one with neither writes two
  // empty files.
  const std::string raw = platform::jsonString(reply, "raw_text").value_or(text);
  if (auto written = write("transcript-" + language + ".txt", text); !written) return written;
  if (auto written = write("raw-" + language + ".txt", raw); !written) return written;
  // Added only after both files are written. A second pass in the same language replaces the files
  // but appends another metrics entry.
  metrics_.push_back(passMetrics(reply, language));
  return {};
}

platform::Result<void> CalibrationSamples::finish(const CalibrationFacts& facts) {
  const auto text = platform::writeJson(metadata(facts, true), platform::kJsonPrettySorted);
  if (!text) return failure("The calibration metadata could not be written");
  return write("metadata.json", *text.text + "\n");
}

void CalibrationSamples::discard() {
  // With no sample in progress neither the disk nor the saved name is touched, so an earlier
  // finished sample survives.
  if (folder_) {
    std::error_code ignored;
    fs::remove_all(*folder_, ignored);
    preferences_.remove("savedCalibration");
  }
  forget();
}

void CalibrationSamples::forget() {
  folder_.reset();
  metrics_.clear();
}

bool CalibrationSamples::qualityWarning() const {
  for (const auto& metrics : metrics_) {
    if (platform::jsonBool(metrics, "quality_warning") == std::optional<bool>(true)) return true;
  }
  return false;
}

std::optional<fs::path> CalibrationSamples::trashTarget(const fs::path& root, const std::string& saved) {
  if (saved.empty()) return std::nullopt;
  fs::path path = fs::path(saved).lexically_normal();
  if (path.has_parent_path() && path.filename().empty()) path = path.parent_path();  // "A1/"
  std::error_code error;
  const fs::path realRoot = fs::weakly_canonical(root, error);
  if (error) return std::nullopt;
  // Both spellings of the root are accepted, the resolved one and the one given, as the saved path
  // may run through a link. With root "/d/calibration", "/d/calibration/A1" passes, while
  // "/d/calibration/A1/x" and "/d/calibration/../A1" fail because their parents are other folders.
  if (path.parent_path() != realRoot && path.parent_path() != root.lexically_normal()) return std::nullopt;
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // The child itself must be a real folder, not a link to elsewhere.
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::is_directory(status)) return std::nullopt;
  return path;
}

}  // namespace tavrin
