/*
 * Answers whether the model may be changed, either as a sentence for the user or as yes or no. The
 * first three checks work from what the caller passes in; the last reads the edition's manifest
 * and compares the listed sizes with the files in the models folder. Nothing is remembered between
 * calls.
 */
#include "models/model_change_refusal.h"

#include <filesystem>
#include <system_error>

#include "setup/engine_document.h"
#include "platform/system_words.h"

namespace tavrin {

namespace fs = std::filesystem;

// The order of the rows matters when several states hold: a recording made during a model switch
// is reported as the running switch.
std::optional<std::string> ModelChangeRefusal::refusal(const ModelChangeState& state) {
  if (state.switchRunning) return "A model switch is already running.";
  if (state.punctuationRunning) return "Punctuation is being added. Wait for it to finish.";
  if (state.recording) return "You're recording. Finish, then change the model.";
  if (state.transcribing) return "Tavrin is still typing your last recording. Try again in a moment.";
  if (state.microphoneTest) return "The microphone test is running. Stop it first.";
  if (state.downloading) return "A download is running. Wait for it to finish.";
  if (state.preview) return "Setup isn't available in preview.";
  return std::nullopt;
}

bool ModelChangeRefusal::switchNeedsLicence(const std::string& target, const std::string& installed,
                                            const std::function<bool(const std::string&)>& accepted) {
  if (target == installed) return false;
  return !accepted(target);
}

std::optional<std::string> ModelChangeRefusal::editionUnavailableReason(const std::string& edition,
                                                                        int ramGB) {
  if (edition != "pro") return std::nullopt;
  // 7 GB is refused and 8 GB passes. 0 means the size is unknown and passes too, so a failed
  // reading doesn't block Pro.
  if (ramGB >= 1 && ramGB <= 7) {
    return platform::SystemWords::say("Needs at least 8 GB of memory. This Mac has ") + std::to_string(ramGB) + " GB.";
  }
  return std::nullopt;
}

namespace {

// A manifest path that stays inside the models folder: relative, no "..".
bool containedPath(const fs::path& relative) {
  // Joining an absolute path to the folder would replace the folder, and ".." could climb out of
  // it. Even "a/../b", which would stay inside, is refused.
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

bool ModelChangeRefusal::editionFilesOnDisk(const std::string& edition, const std::string& setupRepo,
                                            const std::string& setupData) {
  const bool pro = edition == "pro";
  const auto manifest =
      EngineDocument::readObject(setupRepo + (pro ? "/setup/mirror-manifest.json" : "/engine/roveri-duzi-manifest.json"));
  if (!manifest) return false;
  const platform::Json* table = nullptr;
  // Lite prefers the file table under the "ta" language entry and falls back to the manifest's
  // top-level "files".
  if (!pro) {
    const platform::Json* languages = platform::jsonObject(*manifest, "languages");
    const platform::Json* tamil = languages ? platform::jsonObject(*languages, "ta") : nullptr;
    table = tamil ? platform::jsonObject(*tamil, "files") : nullptr;
  }
  if (!table) table = platform::jsonObject(*manifest, "files");
  // An empty table must fail here, or the loop would check nothing and report the edition
  // complete.
  if (!table || table->empty()) return false;
  const fs::path folder = fs::path(setupData) / "models" / (pro ? "flex" : "lite");
  for (const auto& [name, entry] : table->items()) {
    if (!entry.is_object()) return false;
    const platform::Json* bytes = platform::jsonMember(entry, "bytes");
    if (!bytes || !bytes->is_number()) return false;
    if (!containedPath(name)) return false;
    std::error_code error;
    // The error-code overload reports a missing file without throwing; it then counts as
    // incomplete.
    const auto size = fs::file_size(folder / name, error);
    if (error) return false;
    const auto wanted = platform::jsonAsDouble(*bytes);
    // Only sizes are compared, not contents: 1000 bytes listed and 999 on disk makes the edition
    // incomplete.
    if (!wanted || static_cast<double>(size) != *wanted) return false;
  }
  return true;
}

}  // namespace tavrin
