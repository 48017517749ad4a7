// Every test process runs with HOME, the log folder and the temporary folder
// pointed into one private folder made before main, so nothing touches the real
// home. The home-folder redaction patterns are built once per process from HOME,
// so HOME must not change after this.
#pragma once

#include <filesystem>

namespace tavrin::testing {

const std::filesystem::path& isolatedRoot();
const std::filesystem::path& isolatedHome();

}  // namespace tavrin::testing
