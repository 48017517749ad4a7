// Repair of a take's CAF file (32-bit float, as the take writer makes it) left
// by a run that ended mid-take: the writer updates the data chunk's size only
// every so often, so the file may hold more samples than its header counts.
// The repair sets the size to the whole frames present and cuts a half-written
// last frame. The file is opened without following a link. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/result.h"

namespace tavrin {

// The frames the repaired file holds; a text-rule error when it is not such a CAF.
platform::Result<std::int64_t> repairCAFDataSize(const std::filesystem::path& path);

}  // namespace tavrin
