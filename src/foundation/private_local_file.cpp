/*
 * Stores and loads small private files through safe_file and turns its error codes into thrown
 * errors. Both directions use the same size limit, so read does not refuse for its size what write
 * has stored.
 */
#include "foundation/private_local_file.h"

#include <sys/stat.h>

#include "foundation/errors.h"
#include "foundation/safe_file.h"

namespace tavrin {

void PrivateLocalFile::write(const std::string& bytes, const std::filesystem::path& target) {
  if (bytes.size() > sizeLimit) throw textRulesError(tooLargeMessage);
  std::filesystem::path folder = target.parent_path();
  // A bare file name has no parent path; the current folder then stands in and gets the folder
  // permissions too.
  if (folder.empty()) folder = ".";
  if (int error = safe_file::makeFolders(folder, folderPermissions)) throw posixError(error);
  if (::chmod(folder.c_str(), folderPermissions) != 0) throw posixError(errno);
  bool createFailed = false;
  int error = safe_file::replaceAtomically(target, bytes, filePermissions, temporaryPrefix, &createFailed);
  // Tested before error, which is non-zero in this case as well, so the caller gets the fixed
  // message instead of an errno.
  if (createFailed) throw textRulesError(cannotWriteMessage);
  if (error != 0) throw posixError(error);
}

std::string PrivateLocalFile::read(const std::filesystem::path& location) {
  safe_file::ReadResult result = safe_file::readNoFollow(location, sizeLimit);
  switch (result.status) {
    case safe_file::ReadStatus::ok:
      return std::move(result.bytes);
    case safe_file::ReadStatus::failed:
      throw posixError(result.error);
    case safe_file::ReadStatus::symlink:
    case safe_file::ReadStatus::notRegular:
    case safe_file::ReadStatus::tooLarge:
      break;
  }
  throw textRulesError(refusedReadMessage);
}

}  // namespace tavrin
