// A running application as the workspace reports it: process id, bundle
// identifier and display name. A record may outlive its process; `terminated`
// then says so and callers leave it out.
#pragma once

#include <string>

namespace tavrin::platform {

struct RunningApplication {
  int pid = 0;
  std::string bundleIdentifier;
  std::string localizedName;
  bool terminated = false;

  bool operator==(const RunningApplication&) const = default;
};

}  // namespace tavrin::platform
