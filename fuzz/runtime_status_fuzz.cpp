// The status snapshot the diagnostics bundle copies: "runtime-status.json" read
// from the data folder, bounded, parsed, cleaned and written pretty and sorted.
// Holds: no crash or hang on any bytes; a result is a JSON object or array
// holding no forbidden key at any depth, no text over the cap plus "…", and
// a microphone identity only as "<custom device>" or "".
#include <string>

#include "foundation/diagnostics_log.h"
#include "fuzz_root.h"
#include "platform/json.h"
#include "platform/unicode.h"
#include "support/bundle_text_filter.h"

namespace {

using tavrin::BundleTextFilter;
using tavrin::fuzz::require;
using tavrin::platform::Json;

void checkClean(const Json& value, const std::string& key) {
  if (key == "microphoneUID") {
    require(value == "" || value == "<custom device>", "a microphone identity survived");
    return;
  }
  if (value.is_string()) {
    require(tavrin::platform::graphemeCount(value.get_ref<const std::string&>()) <= BundleTextFilter::statusTextLimit + 1,
            "a text is over the cap");
  }
  if (value.is_array()) {
    for (const auto& element : value) checkClean(element, "");
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      require(!tavrin::DiagnosticsLog::isForbiddenKey(it.key()), "a forbidden key survived");
      checkClean(it.value(), it.key());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto text = BundleTextFilter::statusText(bytes);
  if (!text) return 0;
  auto parsed = tavrin::platform::parseJsonValue(*text);
  require(parsed.has_value(), "the written snapshot does not parse");
  require(parsed->is_object() || parsed->is_array(), "the snapshot is not an object or array");
  checkClean(*parsed, "");
  return 0;
}
