/*
 * Copies a CAF or WAV file into a UUID-named folder under the recovery root and proves the copy
 * before reporting it. archiveProtectedCapture reads the source into memory, and that string is
 * the reference the new file, and the source read again, are compared with. Room is made and the
 * folder created before the audio is written. The record goes in after the copy has been checked,
 * so a folder does not count as protected before then. If filling the folder fails, it is removed
 * and the original error is passed on.
 */
#include "capture/protected_archive.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "capture/recovery_store.h"
#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "foundation/safe_file.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotRegularMessage =
    "Protected audio exceeds the 16 MiB limit or is not a regular local file; original retained";
constexpr const char* kBadSourceMessage =
    "Protected audio must be nonempty CAF/WAV within the 16 MiB Recovery limit; original retained";
constexpr const char* kIdentityTakenMessage =
    "Protected Recovery identity already exists with different or incomplete audio; original retained";
constexpr const char* kCopyMismatchMessage = "Protected audio copy verification failed; original retained";
constexpr const char* kMetadataMismatchMessage = "Protected Recovery metadata verification failed; original retained";

// How readBounded reports a refusal: as an exception, or as an empty result for a caller that only
// asks a question.
enum class Refusal { thrown, quiet };

// The whole content of a regular file of `least` to `most` bytes, opened once
// without following a link and measured on the open descriptor. A file that
// grew past `most` since the check is refused too: at most `most` + 1 bytes are read.
std::optional<std::string> readBounded(const fs::path& file, std::int64_t least, std::int64_t most,
                                       const char* refusal, Refusal mode) {
  safe_file::ReadResult read = safe_file::readNoFollow(file, static_cast<std::size_t>(most));
  if (read.status == safe_file::ReadStatus::failed) {
    if (mode == Refusal::quiet) return std::nullopt;
    throw posixError(read.error);
  }
  if (read.ok() && static_cast<std::int64_t>(read.bytes.size()) >= least) return std::move(read.bytes);
  // A link, something other than a regular file, or a size out of bounds.
  if (mode == Refusal::thrown) throw textRulesError(refusal);
  return std::nullopt;
}

// Works on the text alone, so ".." is folded without resolving links. The trailing slash must go
// because parent_path of "/r/x/" is "/r/x", not "/r", which would break the parent comparison in
// isProtectedRecoveryAudio.
fs::path absoluteStandardized(const fs::path& path) {
  std::string text = fs::absolute(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string lowerExtension(const fs::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
}

// lstat makes a dangling link count as existing, so its name is treated as taken.
bool existsWithoutFollowing(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Creates `file` anew (never over an existing name or through a link) with exactly `bytes`, mode 0600.
void writeNewFile(const fs::path& file, const std::string& bytes) {
  if (const int error = safe_file::createExclusive(file, bytes, 0600); error != 0) throw posixError(error);
}

void createPrivateFolders(const fs::path& root, const fs::path& folder) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) throw posixError(error.value());
  // The root may have existed with wider permissions, and the umask can cut mkdir's mode, so both
  // modes are set explicitly.
  if (::chmod(root.c_str(), 0700) != 0) throw posixError(errno);
  // mkdir fails on a folder that is already there, so an archive is never mixed into existing
  // content.
  if (::mkdir(folder.c_str(), 0700) != 0) throw posixError(errno);
  if (::chmod(folder.c_str(), 0700) != 0) throw posixError(errno);
}

// Steps that may leave a partial archive: the copy, its checks and the record.
void fillArchive(const fs::path& source, const fs::path& destination, const fs::path& root,
                 const std::string& original, platform::WallTime now) {
  writeNewFile(destination, original);
  if (readProtectedAudioBytes(destination) != original) throw textRulesError(kCopyMismatchMessage);
  // The source is read again to catch a change made while it was being copied.
  if (readProtectedAudioBytes(source) != original) throw textRulesError(kCopyMismatchMessage);
  RecoveryRecord record;
  record.version = 2;
  record.createdAt = formatRecoveryDate(now);
  record.filename = destination.filename().string();
  record.protectedOriginal = true;
  PrivateLocalFile::write(record.encoded(), destination.parent_path() / recoveryRecordName);
  // Reads the record back from disk through the test that later calls use, and the audio once more
  // now that the record is beside it.
  if (!isProtectedRecoveryAudio(destination, root) || readProtectedAudioBytes(destination) != original) {
    throw textRulesError(kMetadataMismatchMessage);
  }
}

}  // namespace

std::string readProtectedAudioBytes(const fs::path& file) {
  return *readBounded(file, 1, protectedAudioLimitBytes, kNotRegularMessage, Refusal::thrown);
}

// Judges by the folder's place, its UUID name and its record; the audio itself is not opened here.
bool isProtectedRecoveryAudio(const fs::path& file, const fs::path& root) {
  const fs::path folder = absoluteStandardized(file).parent_path();
  if (folder.parent_path() != absoluteStandardized(root)) return false;
  if (!platform::Uuid::isValid(folder.filename().string())) return false;
  const auto json =
      readBounded(folder / recoveryRecordName, 0, recoveryRecordLimitBytes, kNotRegularMessage, Refusal::quiet);
  if (!json) return false;
  const auto record = RecoveryRecord::decode(*json);
  return record && record->version == 2 && record->protectedOriginal == true &&
         record->filename == file.filename().string();
}

fs::path archiveProtectedCapture(const fs::path& sourceLocation, const fs::path& rootLocation,
                                 const platform::Uuid& identity, platform::WallTime now, DiagnosticsLog& log) {
  const fs::path source = fs::absolute(sourceLocation);
  const fs::path root = fs::absolute(rootLocation);
  const std::string original = readProtectedAudioBytes(source);
  const std::string extension = lowerExtension(source);
  if (original.empty() || static_cast<std::int64_t>(original.size()) > protectedAudioLimitBytes ||
      (extension != "caf" && extension != "wav")) {
    throw textRulesError(kBadSourceMessage);
  }
  // A source already archived under this root is its own result, whatever identity was passed.
  if (isProtectedRecoveryAudio(source, root)) return source;

  const fs::path folder = root / identity.string();
  // A source named "Take.WAV" becomes "audio.wav", one of the two names the recovery store
  // accepts.
  const fs::path destination = folder / ("audio." + extension);
  if (existsWithoutFollowing(destination)) {
    if (isProtectedRecoveryAudio(destination, root) && readProtectedAudioBytes(destination) == original) {
      return destination;
    }
    throw textRulesError(kIdentityTakenMessage);
  }
  // Passing the source as the recording to keep stops eviction from deleting it when it lies in
  // this store.
  makeRoomInRecovery(root, static_cast<std::int64_t>(original.size()), source, now, log);
  createPrivateFolders(root, folder);
  // Folder creation stays outside the try: when mkdir fails on an existing folder, the cleanup
  // must not delete that folder.
  try {
    fillArchive(source, destination, root, original, now);
  } catch (...) {
    try {
      removeRecordingFolder(root, folder);
    } catch (const std::exception&) {
      // The archive's own error is the one to report.
    }
    throw;
  }
  return destination;
}

}  // namespace tavrin
