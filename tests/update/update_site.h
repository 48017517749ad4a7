// The update feed's site and a well-formed digest, shared by the update tests.
#pragma once

#include <string>

#include "update/update_feed.h"

namespace tavrin {

inline const std::string kSite(UpdateFeed::siteDomain());
inline const std::string kDigest(64, 'a');
inline std::string onSite(const std::string& path) { return "https://" + kSite + path; }

}  // namespace tavrin
