// The recovery store: kept recordings on disk, one folder per recording under
// the recovery root, named by a UUID and holding the audio ("audio.wav" or
// "audio.caf") and its "recovery.json" record. Only a UUID-named real folder
// directly under the root with a readable record, an allowed audio name and
// an audio file that is not a link counts as a recording; anything else is
// left alone and never deleted. Listing expires recordings older than seven
// days; making room evicts the oldest until the new recording fits the count
// and size limits. Folders are removed without following symbolic links.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

namespace tavrin {

class RecoveryState;

inline constexpr int recoveryStoreCountLimit = 3;
inline constexpr std::int64_t recoveryStoreLimitBytes = 201'326'592;  // 192 MiB
inline constexpr std::int64_t recoveryClipLimitBytes = 67'108'864;    // 64 MiB
inline constexpr std::int64_t recoveryRecordLimitBytes = 1'048'576;
inline constexpr double recoveryMaxAgeSeconds = 604'800;
inline constexpr const char* recoveryRecordName = "recovery.json";
inline constexpr const char* recoveryFolderName = "Recovered Recordings";
inline constexpr const char* resolvedRecoveryAudioKey = "resolvedRecoveryAudio";
inline constexpr const char* emergencyRecoveryFolderKey = "emergencyRecoveryFolder";

// The record beside a kept recording.
struct RecoveryRecord {
  std::int64_t version = 1;
  std::string createdAt;
  std::string filename;
  std::optional<bool> protectedOriginal;

  // Compact JSON, keys in field order.
  std::string encoded() const;
  // Nothing when a required key is missing or a value has the wrong type.
  static std::optional<RecoveryRecord> decode(const std::string& json);
  bool operator==(const RecoveryRecord&) const = default;
};

struct ManagedRecording {
  std::filesystem::path folder;
  std::int64_t bytes = 0;
};

// The audio names a record may give.
bool isAllowedRecoveryAudioName(const std::string& name);
// Internet date-time in UTC with whole seconds ("2026-03-04T05:06:07Z").
std::string formatRecoveryDate(platform::WallTime time);
// With fractional seconds first, then without; nothing otherwise.
std::optional<platform::WallTime> parseRecoveryDate(const std::string& text);
platform::WallTime distantPast();

// The recovery store under a data folder (preview runs use a temporary one instead).
std::filesystem::path recoveredAudioRoot(const std::string& dataFolder);

std::vector<ManagedRecording> managedRecoveryRecords(const std::filesystem::path& root, platform::WallTime now,
                                                     DiagnosticsLog& log = DiagnosticsLog::shared());
platform::WallTime recoveryCreatedAt(const std::filesystem::path& folder);
// Throws "Recording exceeds the 64 MiB Recovery limit" or
// "Recovery store is full (3 recordings / 192 MiB)", or a removal's error.
void makeRoomInRecovery(const std::filesystem::path& root, std::int64_t bytes, const std::filesystem::path& keeping,
                        platform::WallTime now, DiagnosticsLog& log = DiagnosticsLog::shared());

// The audio file a recording folder's record names, re-checked: an allowed
// name, a regular file that is not a link, in a UUID folder directly under root.
std::optional<std::filesystem::path> recordedAudio(const std::filesystem::path& root,
                                                   const std::filesystem::path& folder);
// Whether `folder` is a UUID-named real directory directly under `root`.
bool isRecordingFolder(const std::filesystem::path& root, const std::filesystem::path& folder);
// Removes a recording folder and its content without following links. Refuses
// (throws) anything that is not a recording folder of this root.
void removeRecordingFolder(const std::filesystem::path& root, const std::filesystem::path& folder);
// Discards the kept recording whose audio file is `audio` (an allowed name in a
// recording folder of the root).
void discardStoredRecording(const std::filesystem::path& root, const std::filesystem::path& audio);

// Recording keys and log ids.
std::string recoveryKey(const std::filesystem::path& audio);
std::string recoveryID(const RecoveryState& recovery, const std::filesystem::path& audio);

// The resolved list in the preferences.
std::set<std::string> resolvedRecoveryAudio(const platform::Preferences& preferences);
void setResolvedRecoveryAudio(platform::Preferences& preferences, const std::set<std::string>& keys);
void pruneResolvedRecoveryAudio(platform::Preferences& preferences);
std::optional<std::filesystem::path> emergencyRecoveryFolder(const platform::Preferences& preferences);

}  // namespace tavrin
