// A copy of a recording inside the worker folder, which the sandboxed worker
// can write to: a stale name is unlinked first (never followed) and the copy
// is created new with O_EXCL|O_NOFOLLOW and mode 0600, so a planted link or
// file is never written through. On failure nothing is left at the name.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace tavrin {

platform::Result<void> copyIntoWorkerFolder(const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

}  // namespace tavrin
