/*
 * Clears out the run folders that TemporaryRun reports as ended, saving take audio on the way. For
 * each run the children are listed first, then handled one by one: a take folder goes through
 * adoptTake, which finds the audio, repairs a CAF and passes it to retainFailedCapture. The
 * TakeAdoption it returns decides whether the folder is deleted or left in place. Children that
 * are not take folders are deleted directly.
 */
#include "capture/interrupted_takes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "capture/caf_repair.h"
#include "capture/failed_recordings.h"
#include "foundation/errors.h"
#include "foundation/safe_file.h"
#include "foundation/temporary_run.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// lstat does not follow links, so a link to a directory is not a take even when its name has the
// prefix; it is removed with the other leftovers.
bool isTakeFolder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The CAF is tried first: if both files exist, the WAV is not adopted and goes when the folder is
// removed. A link or directory under either name is passed over.
std::optional<fs::path> takeAudio(const fs::path& folder) {
  for (const char* name : {"audio.caf", "audio.wav"}) {
    struct stat info {};
    if (::lstat((folder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return folder / name;
  }
  return std::nullopt;
}

std::int64_t keptFileBytes(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// "done" lets the caller delete the folder, also when there was nothing to keep; "waits" makes it
// leave the folder alone.
enum class TakeAdoption { done, waits };

// Keeps one take's audio in the store; a take that fails waits for the next launch.
TakeAdoption adoptTake(const fs::path& folder, const fs::path& store, platform::WallTime now, DiagnosticsLog& log,
                  std::vector<fs::path>& adopted) {
  const auto audio = takeAudio(folder);
  if (!audio) return TakeAdoption::done;
  // A file the writer finished needs no repair; its error shows in the copy below.
  if (audio->extension() == ".caf") repairCAFDataSize(*audio).ignore();
  try {
    const auto kept = retainFailedCapture(*audio, store, std::nullopt, now, log);
    if (!kept) return TakeAdoption::done;
    adopted.push_back(*kept);
    log.log(DiagnosticLevel::warn, "recovery", "adopt-interrupted",
            {{"id", DiagnosticValue::s(kept->parent_path().filename().string())},
             {"bytes", DiagnosticValue::i(keptFileBytes(*kept))},
             {"take", DiagnosticValue::b(true)}});
    return TakeAdoption::done;
  } catch (const std::exception& failure) {
    log.log(DiagnosticLevel::warn, "recovery", "adopt-failed",
            {{"id", DiagnosticValue::s(folder.filename().string())},
             {"error", DiagnosticValue::s(errorOf(failure).message)},
             {"take", DiagnosticValue::b(true)}});
    return TakeAdoption::waits;
  }
}

}  // namespace

std::vector<fs::path> adoptEndedRunTakes(const fs::path& temporaryRoot, const fs::path& store, platform::WallTime now,
                                         DiagnosticsLog& log) {
  std::vector<fs::path> adopted;
  for (const fs::path& run : TemporaryRun::endedRuns(temporaryRoot)) {
    // Paths are collected before anything is removed, because deleting entries during a directory
    // iteration can make it skip or repeat some. If listing stops on an error, the children found
    // so far are still handled.
    std::vector<fs::path> children;
    std::error_code error;
    for (fs::directory_iterator it(run, error), end; !error && it != end; it.increment(error)) {
      children.push_back(it->path());
    }
    for (const fs::path& child : children) {
      const bool take = child.filename().string().rfind(takeFolderPrefix, 0) == 0 && isTakeFolder(child);
      if (take && adoptTake(child, store, now, log, adopted) == TakeAdoption::waits) continue;
      safe_file::removeTree(child);
    }
    ::rmdir(run.c_str());  // a take that waits keeps its run folder
  }
  return adopted;
}

}  // namespace tavrin
