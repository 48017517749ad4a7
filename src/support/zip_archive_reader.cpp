/*
 * Lists and unpacks zip archives through libzip, returning errors as values. unpack reads all the
 * names and checks each with safeEntryName before it creates anything, then opens the archive
 * again and writes the entries in index order. One running byte total spans all entries and bounds
 * the whole unpacking. When an entry fails, the files written before it remain in the destination.
 */
#include "support/zip_archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>

#include "foundation/errors.h"
#include "platform/process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

platform::Error readError(const std::string& message) { return makeErrorValue(kDictationErrorDomain, message); }

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

platform::Result<Archive> openArchive(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return readError("Could not read the zip: " + text);
  }
  // Discarding closes the archive without writing any change back.
  return Archive(archive, [](zip_t* a) { zip_discard(a); });
}

// `total` belongs to the caller and keeps growing from entry to entry, so many small files meet
// the same limit as one large file.
platform::Result<bool> extractFile(zip_t* archive, zip_uint64_t index, const fs::path& target, std::uint64_t& total) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return readError("Could not read a zip entry: " + std::string(zip_strerror(archive)));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
  // O_EXCL makes an existing file an error, so a duplicate entry name fails instead of overwriting
  // the first. O_NOFOLLOW refuses a symbolic link as the last path part, and 0600 limits the file
  // to its owner.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return posixErrorValue(errno);
  char buffer[65536];
  zip_int64_t n = 0;
  int failure = 0;
  while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
    total += static_cast<std::uint64_t>(n);
    // Counts bytes actually unpacked, not the size the archive declares, and stops before the
    // chunk that crosses the limit is written.
    if (total > ZipArchiveReader::maxTotalBytes) {
      ::close(fd);
      return readError("The zip unpacks to more than its size limit");
    }
    if (!platform::writeAll(fd, std::string_view(buffer, static_cast<std::size_t>(n)), &failure)) break;
  }
  ::close(fd);
  // Tested before `n`, which is still positive after a failed write.
  if (failure) return posixErrorValue(failure);
  if (n < 0) return readError("Could not read a zip entry: " + std::string(zip_file_strerror(file)));
  return true;
}

}  // namespace

// Refuses empty and absolute names, backslashes, embedded NULs, a colon in second place as in
// "C:", and any ".." part. "a/../b" is refused, while "a..b" passes because only whole parts are
// compared.
bool ZipArchiveReader::safeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos || (name.size() > 1 && name[1] == ':')) {
    return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

platform::Result<std::vector<std::string>> ZipArchiveReader::entryNames(const fs::path& zip) {
  auto archive = openArchive(zip);
  if (!archive) return archive.error();
  std::vector<std::string> names;
  zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive->get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // A missing name becomes an empty one, which keeps list positions equal to archive indexes and
    // makes unpack refuse the archive.
    names.push_back(name ? name : "");
  }
  return names;
}

platform::Result<std::vector<std::string>> ZipArchiveReader::unpack(const fs::path& zip, const fs::path& destination) {
  auto names = entryNames(zip);
  if (!names) return names.error();
  for (const auto& name : *names) {
    if (!safeEntryName(name)) return readError("The zip holds an unsafe entry name: " + name);
  }
  auto archive = openArchive(zip);
  if (!archive) return archive.error();
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return posixErrorValue(error.value());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    fs::path target = destination / name;
    // A trailing slash marks a folder; back() is valid because empty names were refused above.
    if (name.back() == '/') {
      fs::create_directories(target, error);
      if (error) return posixErrorValue(error.value());
      continue;
    }
    // An archive may hold "a/b.txt" with no entry for "a/", so the parent is created here.
    fs::create_directories(target.parent_path(), error);
    if (error) return posixErrorValue(error.value());
    auto written = extractFile(archive->get(), i, target, total);
    if (!written) return written.error();
  }
  return *names;
}

}  // namespace tavrin
