/*
 * Turns recording folders that still carry the long-capture marker into ordinary recovery
 * recordings. adoptInterruptedCaptures picks the candidates under the root and calls
 * adoptLongCapture for each, which repairs the WAV header, makes room, writes the record and then
 * drops the marker. The marker and the record together hold the state of a folder, so the order of
 * those last two steps matters. One folder's failure is logged and the loop goes on to the next.
 */
#include "capture/long_capture_adoption.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "capture/pcm16_wav.h"
#include "capture/recovery_store.h"
#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "foundation/process_constants.h"
#include "platform/uuid.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kHeaderBytes = 44;

// On failure errno is still that of lstat, which adoptLongCapture reads straight after the call.
std::optional<struct stat> linkStat(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

std::string markerName() { return processConstants().longCaptureMarker; }

void removeQuietly(const fs::path& root, const fs::path& folder) {
  try {
    removeRecordingFolder(root, folder);
  } catch (const std::exception&) {
    // A folder that cannot be removed is tried again at the next launch.
  }
}

std::int64_t fileBytes(const fs::path& file) {
  const auto info = linkStat(file);
  return info ? static_cast<std::int64_t>(info->st_size) : 0;
}

}  // namespace

// The presence of the name is enough: the marker's content is not read, and a dangling link counts
// too.
bool isLongCaptureFolder(const fs::path& folder) { return linkStat(folder / markerName()).has_value(); }

void writeLongCaptureMarker(const fs::path& folder) {
  PrivateLocalFile::write(longCaptureMarkerContent, folder / markerName());
}

std::optional<fs::path> adoptLongCapture(const fs::path& folder, const fs::path& root, platform::WallTime now,
                                         DiagnosticsLog& log) {
  const fs::path audio = folder / "audio.wav";
  const auto before = linkStat(audio);
  // Only a missing file proves there is no audio. After another stat failure the folder is kept
  // and the repair below gets to report the problem by throwing.
  if (!before && errno == ENOENT) {
    removeQuietly(root, folder);
    return std::nullopt;
  }
  // Too short to hold a header, so there are no samples to lose. The repair would reject such a
  // file with an error, and the folder would then come back at every launch.
  if (before && before->st_size < kHeaderBytes) {
    removeQuietly(root, folder);
    return std::nullopt;
  }
  const std::int64_t frames = orThrow(repairPCM16WAVHeader(audio));
  // A header with no whole sample behind it, for example a file of 44 or 45 bytes, gives zero
  // frames.
  if (frames < 1) {
    removeQuietly(root, folder);
    return std::nullopt;
  }
  // The size is read again because the repair cuts off an odd last byte: 47 bytes before become 46
  // after.
  const auto after = linkStat(audio);
  if (!after) throw posixError(errno);
  const std::int64_t bytes =
      after->st_size >= 0 ? static_cast<std::int64_t>(after->st_size) : std::numeric_limits<std::int64_t>::max();
  makeRoomInRecovery(root, bytes, audio, now, log);
  RecoveryRecord record;
  record.version = 1;
  record.createdAt = formatRecoveryDate(now);
  record.filename = "audio.wav";
  // The record is written before the marker goes. If the write throws, the marker remains and the
  // folder can be adopted later; if only the marker's removal fails, the record makes
  // adoptInterruptedCaptures pass the folder over.
  PrivateLocalFile::write(record.encoded(), folder / recoveryRecordName);
  std::error_code ignored;
  fs::remove(folder / markerName(), ignored);
  return audio;
}

std::vector<fs::path> adoptInterruptedCaptures(const fs::path& root, const std::optional<fs::path>& skipping,
                                               platform::WallTime now, DiagnosticsLog& log) {
  std::vector<fs::path> adopted;
  std::error_code error;
  fs::directory_iterator children(root, error);
  if (error) return adopted;
  // The listing is complete before the first adoption, since adopting can remove folders under the
  // same root. Names starting with a dot are left out.
  std::vector<fs::path> listing;
  for (const auto& child : children) {
    const std::string name = child.path().filename().string();
    if (!name.empty() && name.front() != '.') listing.push_back(child.path());
  }
  // Both paths are made absolute and normalized as text, so "root/./x" equals "root/x". Links are
  // not resolved.
  const std::optional<fs::path> skipped =
      skipping ? std::optional<fs::path>(fs::absolute(*skipping).lexically_normal()) : std::nullopt;
  for (const auto& folder : listing) {
    const std::string id = folder.filename().string();
    if (!platform::Uuid::isValid(id) || !isLongCaptureFolder(folder)) continue;
    if (skipped && fs::absolute(folder).lexically_normal() == *skipped) continue;
    // The marker test above follows a link in the folder's own name; this check turns such a link
    // away.
    const auto info = linkStat(folder);
    if (!info || !S_ISDIR(info->st_mode)) continue;
    if (linkStat(folder / recoveryRecordName)) continue;
    try {
      const auto audio = adoptLongCapture(folder, root, now, log);
      if (!audio) continue;
      adopted.push_back(*audio);
      log.log(DiagnosticLevel::warn, "recovery", "adopt-interrupted",
              {{"id", DiagnosticValue::s(id)}, {"bytes", DiagnosticValue::i(fileBytes(*audio))}});
    } catch (const std::exception& failure) {
      log.log(DiagnosticLevel::warn, "recovery", "adopt-failed",
              {{"id", DiagnosticValue::s(id)}, {"error", DiagnosticValue::s(errorOf(failure).message)}});
    }
  }
  return adopted;
}

}  // namespace tavrin
