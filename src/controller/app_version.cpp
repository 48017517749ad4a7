/*
 * Looks up version texts in a bundle information document; an absent key, a value that isn't a
 * string and a document that isn't an object all count as missing.
 */
#include "controller/app_version.h"

namespace tavrin {

namespace {

// The pointer leads into `info`, so it is valid only while that document lives unchanged.
const std::string* text(const platform::Json& info, const char* key) {
  if (!info.is_object()) return nullptr;
  const auto found = info.find(key);
  if (found == info.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

}  // namespace

std::string appVersionText(const platform::Json& info) {
  const std::string* version = text(info, "VemoVantleVersion");
  if (version == nullptr) version = text(info, "CFBundleShortVersionString");
  if (version == nullptr) return "dev";
  std::string result = *version;
  // Version "1.4" with build "27" gives "1.4 (build 27)".
  if (const std::string* build = text(info, "CFBundleVersion")) result += " (build " + *build + ")";
  return result;
}

}  // namespace tavrin
