/*
 * Lists, expires, evicts and deletes kept recordings, with the disk as the source of truth: no
 * list is cached between calls. managedRecoveryRecords decides what counts as a recording, and
 * makeRoomInRecovery evicts from that list, so folders it skips are neither counted nor evicted.
 * Eviction and discarding delete through removeRecordingFolder, while expiry removes by name
 * through the root it already holds open. The remaining functions keep the list of resolved
 * recordings in the preferences, dropping entries whose file is gone.
 */
#include "capture/recovery_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "capture/recovery_state.h"
#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "foundation/private_root.h"
#include "platform/dates.h"
#include "platform/json.h"
#include "platform/uuid.h"
#include "capture/standard_path.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

double epoch(platform::WallTime time) { return platform::toEpochSeconds(time); }

std::optional<struct stat> linkStat(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The record of a folder under the size and link rules; nothing when unusable.
std::optional<RecoveryRecord> readRecord(const fs::path& folder) {
  const fs::path location = folder / recoveryRecordName;
  const auto info = linkStat(location);
  // Type and size are checked on the entry itself, so a link or an oversized record is turned away
  // unread; exactly 1,048,576 bytes still passes.
  if (!info || S_ISLNK(info->st_mode) || !S_ISREG(info->st_mode) || info->st_size > recoveryRecordLimitBytes) {
    return std::nullopt;
  }
  try {
    // A read error counts as having no usable record, so one bad folder does not end a whole
    // listing.
    return RecoveryRecord::decode(PrivateLocalFile::read(location));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

platform::WallTime folderCreationDate(const fs::path& folder) {
  struct statx info {};
  // Not every file system reports a birth time; without one the folder counts as the older in a
  // tie.
  if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0 ||
      (info.stx_mask & STATX_BTIME) == 0) {
    return distantPast();
  }
  return platform::fromEpochSeconds(static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9);
}

// One recording weighed for eviction; both times are epoch seconds, `recorded` from its record and
// `created` from the folder.
struct Candidate {
  fs::path folder;
  std::int64_t bytes;
  double recorded;
  double created;
};

// Whether adding a recording of `bytes` would break a limit. Three entries are already full by
// count; by size, two of 64 MiB plus a new one of 64 MiB make exactly 192 MiB and still fit.
bool storeFull(const std::vector<Candidate>& entries, std::int64_t bytes) {
  if (static_cast<int>(entries.size()) >= recoveryStoreCountLimit) return true;
  std::int64_t total = bytes;
  for (const auto& entry : entries) total += entry.bytes;
  return total > recoveryStoreLimitBytes;
}

}  // namespace

std::string RecoveryRecord::encoded() const {
  platform::Json object = platform::Json::object();
  object["version"] = version;
  object["createdAt"] = createdAt;
  object["filename"] = filename;
  // Left out when unset, so decoding gives back an unset flag rather than false.
  if (protectedOriginal) object["protectedOriginal"] = *protectedOriginal;
  return platform::dumpJson(object, platform::kJsonPlatformDefault);
}

std::optional<RecoveryRecord> RecoveryRecord::decode(const std::string& json) {
  const auto object = platform::parseJsonObject(json);
  if (!object) return std::nullopt;
  const auto version = object->find("version");
  const auto created = object->find("createdAt");
  const auto filename = object->find("filename");
  if (version == object->end() || !version->is_number_integer()) return std::nullopt;
  if (created == object->end() || !created->is_string()) return std::nullopt;
  if (filename == object->end() || !filename->is_string()) return std::nullopt;
  RecoveryRecord record;
  record.version = version->get<std::int64_t>();
  record.createdAt = created->get<std::string>();
  record.filename = filename->get<std::string>();
  const auto protectedFlag = object->find("protectedOriginal");
  // An absent or null flag stays unset, but a value of another type makes the whole record
  // unusable.
  if (protectedFlag != object->end() && !protectedFlag->is_null()) {
    if (!protectedFlag->is_boolean()) return std::nullopt;
    record.protectedOriginal = protectedFlag->get<bool>();
  }
  return record;
}

bool isAllowedRecoveryAudioName(const std::string& name) { return name == "audio.wav" || name == "audio.caf"; }

// Rounding down keeps the stored time from lying after the moment it was taken: 10.9 s becomes 10.
// Rounded up to 11, a new record would seem to come from the future and the listing would skip it.
std::string formatRecoveryDate(platform::WallTime time) { return platform::formatIso8601Utc(std::floor(epoch(time))); }

std::optional<platform::WallTime> parseRecoveryDate(const std::string& text) {
  auto seconds = platform::parseIso8601(text, true);
  if (!seconds) seconds = platform::parseIso8601(text, false);
  if (!seconds) return std::nullopt;
  return platform::fromEpochSeconds(*seconds);
}

// Stands in for an unknown date; it sorts before present-day ones, so an undated recording comes
// first in eviction order.
platform::WallTime distantPast() { return platform::fromEpochSeconds(-62'135'769'600.0); }

fs::path recoveredAudioRoot(const std::string& dataFolder) { return fs::path(dataFolder) / recoveryFolderName; }

std::vector<ManagedRecording> managedRecoveryRecords(const fs::path& root, platform::WallTime now,
                                                     DiagnosticsLog& log) {
  std::vector<ManagedRecording> result;
  // The root is read and changed only through its own descriptor: a link in
  // its place is refused, never followed.
  auto opened = PrivateRoot::open(root, PrivateRoot::Create::no);
  // A store that does not exist yet is an empty one, not an error.
  if (!opened && PrivateRoot::isMissing(opened.error())) return result;
  if (!opened) {
    log.log(DiagnosticLevel::warn, "recovery", "root-refused", {{"error", DiagnosticValue::s(opened.error().message)}});
    throw DomainError(opened.error());
  }
  const PrivateRoot& store = *opened;
  std::vector<std::string> listing;
  for (auto& name : orThrow(store.names())) {
    if (!name.empty() && name.front() != '.') listing.push_back(std::move(name));
  }
  for (const auto& name : listing) {
    if (!platform::Uuid::isValid(name)) continue;
    struct stat info {};
    // The lookup is relative to the opened root and does not follow links, so a link to a folder
    // is skipped even when its name is a UUID.
    if (::fstatat(store.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
    const fs::path folder = root / name;
    const auto record = readRecord(folder);
    if (!record || (record->version != 1 && record->version != 2)) continue;
    if (!isAllowedRecoveryAudioName(record->filename)) continue;
    const auto created = parseRecoveryDate(record->createdAt);
    // A recording dated in the future is skipped, not deleted: after the clock is set back it
    // stays hidden until the time catches up.
    if (!created || *created > now) continue;
    const auto audio = linkStat(folder / record->filename);
    if (!audio || S_ISLNK(audio->st_mode)) continue;
    // An audio entry that is not a regular file still lists its folder but adds nothing to the
    // store's total.
    const std::int64_t bytes = S_ISREG(audio->st_mode) ? static_cast<std::int64_t>(audio->st_size) : 0;
    // An age of exactly 604,800 seconds is still kept; expiry needs more.
    if (epoch(now) - epoch(*created) > recoveryMaxAgeSeconds) {
      // A failed removal ends the listing with its error, so the caller gets no partial list.
      orThrow(store.removeTree(name));
      log.log(DiagnosticLevel::info, "recovery", "expire",
              {{"id", DiagnosticValue::s(name)}, {"bytes", DiagnosticValue::i(bytes)}});
      continue;
    }
    result.push_back({folder, bytes});
  }
  return result;
}

platform::WallTime recoveryCreatedAt(const fs::path& folder) {
  const auto record = readRecord(folder);
  if (!record) return distantPast();
  return parseRecoveryDate(record->createdAt).value_or(distantPast());
}

void makeRoomInRecovery(const fs::path& root, std::int64_t bytes, const fs::path& keeping, platform::WallTime now,
                        DiagnosticsLog& log) {
  if (bytes > recoveryClipLimitBytes) throw textRulesError("Recording exceeds the 64 MiB Recovery limit");
  // `keeping` is an audio path, so its parent is the recording folder that must not be evicted.
  const std::string kept = standardized(keeping.parent_path());
  std::vector<Candidate> entries;
  // Listing also expires old recordings, which may free enough room without an eviction.
  for (const auto& listed : managedRecoveryRecords(root, now, log)) {
    entries.push_back({listed.folder, listed.bytes, epoch(recoveryCreatedAt(listed.folder)),
                       epoch(folderCreationDate(listed.folder))});
  }
  // Oldest first. Records hold whole seconds, so two from the same second are ordered by folder
  // creation, then by their place in the listing.
  std::stable_sort(entries.begin(), entries.end(), [](const Candidate& a, const Candidate& b) {
    if (a.recorded != b.recorded) return a.recorded < b.recorded;
    return a.created < b.created;
  });
  while (storeFull(entries, bytes)) {
    const auto victim = std::find_if(entries.begin(), entries.end(),
                                     [&](const Candidate& entry) { return standardized(entry.folder) != kept; });
    if (victim == entries.end()) break;
    // Copied because erasing the entry invalidates the iterator, and the folder and size are still
    // needed.
    const Candidate evicted = *victim;
    entries.erase(victim);
    removeRecordingFolder(root, evicted.folder);
    const std::string name = evicted.folder.filename().string();
    systemNote("VemoVantle Recovery full: evicted oldest saved recording %s", name.c_str());
    log.log(DiagnosticLevel::info, "recovery", "evict",
            {{"id", DiagnosticValue::s(name)},
             {"bytes", DiagnosticValue::i(evicted.bytes)},
             {"reason", DiagnosticValue::s("store-full")}});
  }
  // The store is still full here only when the folder being kept is the one left and the new
  // recording does not fit beside it.
  if (storeFull(entries, bytes)) throw textRulesError("Recovery store is full (3 recordings / 192 MiB)");
}

bool isRecordingFolder(const fs::path& root, const fs::path& folder) {
  const fs::path normal = fs::path(standardized(folder));
  if (standardized(normal.parent_path()) != standardized(root)) return false;
  if (!platform::Uuid::isValid(normal.filename().string())) return false;
  // lstat rejects a link to a directory, which stat would accept.
  const auto info = linkStat(normal);
  return info && S_ISDIR(info->st_mode);
}

std::optional<fs::path> recordedAudio(const fs::path& root, const fs::path& folder) {
  // The record's version and date are not looked at, so this can return audio that the listing
  // would skip.
  if (!isRecordingFolder(root, folder)) return std::nullopt;
  const auto record = readRecord(folder);
  if (!record || !isAllowedRecoveryAudioName(record->filename)) return std::nullopt;
  const fs::path audio = fs::path(standardized(folder)) / record->filename;
  const auto info = linkStat(audio);
  if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
  return audio;
}

void removeRecordingFolder(const fs::path& root, const fs::path& folder) {
  if (!isRecordingFolder(root, folder)) {
    throw textRulesError("Not a recording folder of the Recovery store");
  }
  const auto store = orThrow(PrivateRoot::open(root, PrivateRoot::Create::no));
  orThrow(store.removeTree(fs::path(standardized(folder)).filename().string()));
}

void discardStoredRecording(const fs::path& root, const fs::path& audio) {
  const fs::path normal = fs::path(standardized(audio));
  if (!isAllowedRecoveryAudioName(normal.filename().string())) {
    throw textRulesError("Not a recording of the Recovery store");
  }
  const auto info = linkStat(normal);
  // A link or a folder in the audio's place is refused, while a missing file still lets the
  // recording folder be removed.
  if (info && !S_ISREG(info->st_mode)) throw textRulesError("Not a recording of the Recovery store");
  removeRecordingFolder(root, normal.parent_path());
}

std::string recoveryKey(const fs::path& audio) { return standardized(audio); }

// The session-only recording gets a fixed id and others use their folder's name. The paths are
// compared as given, without standardizing.
std::string recoveryID(const RecoveryState& recovery, const fs::path& audio) {
  if (recovery.sessionFailedAudio() && *recovery.sessionFailedAudio() == audio) return "session";
  return audio.parent_path().filename().string();
}

std::set<std::string> resolvedRecoveryAudio(const platform::Preferences& preferences) {
  const auto stored = preferences.stringArrayForKey(resolvedRecoveryAudioKey);
  if (!stored) return {};
  return {stored->begin(), stored->end()};
}

void setResolvedRecoveryAudio(platform::Preferences& preferences, const std::set<std::string>& keys) {
  platform::Json kept = platform::Json::array();
  for (const auto& key : keys) {  // a std::set is already in ascending order
    std::error_code error;
    // An entry whose file is missing or cannot be checked is dropped; pruneResolvedRecoveryAudio
    // relies on this when it writes back what it has just read.
    if (fs::exists(fs::path(key), error)) kept.push_back(key);
  }
  if (kept.empty()) {
    preferences.remove(resolvedRecoveryAudioKey);
    return;
  }
  preferences.set(resolvedRecoveryAudioKey, kept);
}

void pruneResolvedRecoveryAudio(platform::Preferences& preferences) {
  setResolvedRecoveryAudio(preferences, resolvedRecoveryAudio(preferences));
}

std::optional<fs::path> emergencyRecoveryFolder(const platform::Preferences& preferences) {
  const auto stored = preferences.stringForKey(emergencyRecoveryFolderKey);
  if (!stored) return std::nullopt;
  return fs::path(*stored);
}

}  // namespace tavrin
