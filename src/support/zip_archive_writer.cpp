/*
 * Builds a zip of a folder as a byte string and, separately, puts a byte string on disk under a
 * name that must still be free. Packing lists the folder first, registers each entry with a libzip
 * archive over a memory buffer, and closes the archive, which is when libzip reads the files and
 * fills the buffer. The buffer is then read back as the result. The two public methods share no
 * state: the caller carries the bytes from one to the other.
 */
#include "support/zip_archive_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "foundation/errors.h"
#include "platform/process.h"
#include "platform/uuid.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

platform::Error zipError(const std::string& what, zip_error_t* error) {
  return makeErrorValue(kDictationErrorDomain, "Could not create the diagnostics zip (" + what + ": " +
                                                   zip_error_strerror(error) + ")");
}

platform::Error zipError(const std::string& what, zip_t* archive) { return zipError(what, zip_get_error(archive)); }

struct Entry {
  std::string name;  // "top/logs/vemovantle.log", folders end in "/"
  fs::path path;
  bool folder = false;
};

// The last path component becomes the top name, so the folder is passed without a trailing slash.
platform::Result<std::vector<Entry>> entriesOf(const fs::path& folder) {
  std::vector<Entry> entries;
  const std::string top = folder.filename().string();
  entries.push_back({top + "/", folder, true});
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // symlink_status looks at a link itself, which is neither a directory nor a regular file, so
    // links are left out, as are sockets and pipes.
    const auto status = it->symlink_status(error);
    if (error) break;
    std::string name = top + "/" + fs::relative(it->path(), folder, error).generic_string();
    if (error) break;
    if (fs::is_directory(status)) entries.push_back({name + "/", it->path(), true});
    if (fs::is_regular_file(status)) entries.push_back({name, it->path(), false});
  }
  if (error) return posixErrorValue(error.value());
  // Byte order puts a folder before its contents, since "top/logs/" is a prefix of
  // "top/logs/a.log", whatever order the directory was read in.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

platform::Result<bool> addEntry(zip_t* archive, const Entry& entry) {
  zip_int64_t index = -1;
  zip_uint32_t mode = 0;
  if (entry.folder) {
    index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    mode = 040755;
  } else {
    zip_source_t* source = zip_source_file(archive, entry.path.c_str(), 0, -1);
    if (!source) return zipError(entry.name, archive);
    index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // A successful zip_file_add takes over the source; after a failed one it still has to be freed
    // here.
    if (index < 0) zip_source_free(source);
    mode = 0100644;
  }
  if (index < 0) return zipError(entry.name, archive);
  // The Unix mode goes in the upper 16 bits: 0100644 is 0x81A4, stored as 0x81A40000.
  zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
  return true;
}

platform::Result<std::string> readSource(zip_source_t* source) {
  if (zip_source_open(source) < 0) return zipError("read", zip_source_error(source));
  std::string bytes;
  char buffer[65536];
  zip_int64_t n = 0;
  while ((n = zip_source_read(source, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  zip_source_close(source);
  if (n < 0) return zipError("read", zip_source_error(source));
  return bytes;
}

}  // namespace

platform::Result<std::string> ZipArchiveWriter::pack(const fs::path& folder) {
  auto entries = entriesOf(folder);
  if (!entries) return entries.error();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!source) return zipError("buffer", &error);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(source, zip_source_free);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (!archive) return zipError("open", &error);
  // The archive now owns one reference and drops it in zip_close or zip_discard. This second one
  // belongs to `keep`, so the buffer outlives the archive until readSource is done.
  zip_source_keep(source);
  for (const auto& entry : *entries) {
    auto added = addEntry(archive, entry);
    if (!added) {
      zip_discard(archive);
      return added.error();
    }
  }
  if (zip_close(archive) < 0) {
    // A failed close leaves the archive open, so its error is copied out before the discard frees
    // it.
    auto failure = zipError("close", archive);
    zip_discard(archive);
    return failure;
  }
  return readSource(source);
}

platform::Result<bool> ZipArchiveWriter::writeExclusive(const std::string& bytes, const fs::path& destination) {
  const fs::path temporary =
      destination.parent_path() / ("." + destination.filename().string() + ".partial-" + platform::Uuid::random().string());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return posixErrorValue(errno);
  int failure = 0;
  // The umask can clear bits of the mode given to open; fchmod sets 0600 exactly. The fsync comes
  // before the move, so the data is flushed before the final name appears.
  if (::fchmod(fd, 0600) != 0 || !platform::writeAll(fd, bytes, &failure) || ::fsync(fd) != 0) {
    failure = failure ? failure : errno;
  }
  if (::close(fd) != 0 && !failure) failure = errno;
  if (!failure && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    failure = errno;
    // File systems without the no-replace move: a hard link never replaces either.
    if (failure == EINVAL || failure == ENOSYS) failure = ::link(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(temporary.c_str());
  // The error was saved before the unlink, which may change errno. After a rename the unlink finds
  // nothing; after a link it drops the second name.
  if (failure) return posixErrorValue(failure);
  return true;
}

}  // namespace tavrin
