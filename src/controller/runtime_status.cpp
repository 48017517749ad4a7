/*
 * Builds a JSON status document from one callback per key and replaces the file on disk with it.
 * The table's rows decide both which keys exist and what each says at first: the constructor wraps
 * every value in a callback, and provide() can swap a callback but not add a key. document() calls
 * each callback at that moment; write() is static, so a caller takes a document first and then
 * hands it over. The free functions at the end turn stored indicator preferences into the names
 * and sizes to report.
 */
#include "controller/runtime_status.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tavrin {

namespace {

using platform::Json;

// The neutral value of each key: what the document says when nobody provides it.
const std::vector<std::pair<std::string, Json>>& table() {
  static const std::vector<std::pair<std::string, Json>> rows = {
      {"memoryPolicy", "warm"},
      {"memoryState", "unloaded"},
      {"idleUnloadSeconds", 60},
      {"idleSinceUptime", -1},
      {"idleUnloadRemainingSeconds", -1},
      {"unloadCooldownUntilUptime", 0},
      {"workerTreeReclaimed", true},
      {"captureFinalizationSeconds", 0},
      {"appPID", 0},
      {"buildMarker", ""},
      {"appVersion", ""},
      {"microphoneAuthorized", false},
      {"accessibilityTrusted", false},
      {"shortcutRegistered", false},
      {"recording", false},
      {"recoveryPending", false},
      {"captureAvailable", true},
      {"waitingForMemory", false},
      {"memoryWaitDeadlineUptime", -1},
      {"deferredReviewPending", false},
      {"transcribing", false},
      {"rightCommandMonitorInstalled", false},
      {"shortcutFlagsEvents", 0},
      {"shortcutTaps", 0},
      {"lastShortcutEventUptime", -1},
      {"lastActivationRejection", ""},
      {"lastActivationRejectionTimestamp", 0},
      {"lastDiagnostic", Json::object()},
      {"wakePreloadPending", false},
      {"status", "Ready"},
      {"outcome", "idle"},
      {"lastLatencySeconds", 0},
      {"language", ""},
      {"asrProfile", ""},
      {"punctuationEnabled", false},
      {"inputPeak", 0},
      {"workerReady", false},
      {"soundCuesReady", false},
      {"pauseMediaEnabled", false},
      {"primaryShortcut", ""},
      {"microphoneUID", ""},
      {"microphoneTestActive", false},
      {"textRulesEnabled", false},
      {"historyEnabled", false},
      {"memoryPressureActive", false},
      {"memoryPressureLevel", "normal"},
      {"memoryRecoveryPending", false},
      {"normalMemorySinceUptime", -1},
      {"memoryRecoveryAllowedAfterUptime", 0},
      {"systemSuspended", false},
      {"mediaControlStatus", ""},
      {"decode", Json::object()},
      {"syntheticLatencies", Json::array()},
      {"nativeBenchmarks", Json::array()},
      {"lastEndAudioToPasteSeconds", 0},
      {"workerWarmupSeconds", 0},
      {"calibrationArmed", false},
      {"calibrationActive", false},
      {"savedCalibrationPath", ""},
      {"indicatorVisible", false},
      {"indicatorFrame", "{{0, 0}, {0, 0}}"},
      {"indicatorScreen", ""},
      {"indicatorPreview", false},
      {"indicatorLayoutMode", "hidden"},
      {"indicatorStyle", "reactive-bars"},
      {"indicatorSize", "compact"},
      {"indicatorPosition", "top"},
      {"indicatorDimensions", Json::array({96, 26})},
  };
  return rows;
}

// write() may take only part of the bytes, so the loop goes on from `done`. A call interrupted by
// a signal is repeated; any other error, or a zero count, gives up. Empty input succeeds without a
// call.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

RuntimeStatus::RuntimeStatus() {
  // The capture copies the value, so each provider owns its neutral answer and gives it until
  // provide() replaces the callback.
  for (const auto& [key, value] : table()) providers_[key] = [value = value] { return value; };
}

const std::vector<std::string>& RuntimeStatus::keys() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& row : table()) all.push_back(row.first);
    return all;
  }();
  return names;
}

bool RuntimeStatus::provide(const std::string& key, Provider provider) {
  // Uses find() because operator[] would insert an unknown key. An empty callback is refused as
  // well: document() would throw when calling it.
  const auto found = providers_.find(key);
  if (found == providers_.end() || !provider) return false;
  found->second = std::move(provider);
  return true;
}

Json RuntimeStatus::document() const {
  Json document = Json::object();
  for (const auto& [key, provider] : providers_) document[key] = provider();
  return document;
}

bool RuntimeStatus::write(const Json& document, const std::filesystem::path& file) {
  const auto serialised = platform::writeJson(document, platform::kJsonCompactSorted);
  if (!serialised) return false;
  const std::string& text = *serialised.text;
  // The temporary sits in the target's own folder, so the rename stays within one file system and
  // replaces the file in one step. mkostemp writes the real name over the X's, and the later
  // rename and unlink rely on that.
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The mode is set before the first byte is written. The descriptor is closed whether or not the
  // writing worked, and a failed close counts as a failed write, so the rename runs only after
  // both succeeded.
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// A missing or unknown name becomes "compact", whose 96 by 26 is also what indicatorDimensions()
// answers for a size it does not know.
std::string indicatorSizeName(const std::optional<std::string>& stored) {
  if (stored && (*stored == "comfort" || *stored == "expanded")) return *stored;
  return "compact";
}

// A custom position needs exactly two finite numbers after the prefix: "custom:10,20" gives
// "custom", while "custom:10" and "custom:10,x" give "top". Empty pieces are skipped.
std::string indicatorPositionKind(const std::optional<std::string>& stored) {
  if (!stored) return "top";
  if (*stored == "bottom") return "bottom";
  const std::string prefix = "custom:";
  if (stored->rfind(prefix, 0) != 0) return "top";
  std::vector<double> numbers;
  std::size_t start = prefix.size();
  while (start <= stored->size()) {
    // Without a further comma the piece runs to the end of the text. For "custom:10,20" (12
    // characters) the pieces start at 7 and 10; the next start is 13, which ends the loop.
    const std::size_t comma = std::min(stored->find(',', start), stored->size());
    const std::string piece = stored->substr(start, comma - start);
    if (!piece.empty()) {
      char* end = nullptr;
      const double value = std::strtod(piece.c_str(), &end);
      // strtod stops at the first character it cannot read, so only a piece read to its end
      // counts: "12px" is dropped. It does accept "inf" and "nan", hence the finite check below.
      if (end != nullptr && *end == '\0') numbers.push_back(value);
    }
    start = comma + 1;
  }
  const bool custom = numbers.size() == 2 && std::isfinite(numbers[0]) && std::isfinite(numbers[1]);
  return custom ? "custom" : "top";
}

Json indicatorDimensions(const std::string& size) {
  if (size == "comfort") return Json::array({115, 31});
  if (size == "expanded") return Json::array({139, 38});
  return Json::array({96, 26});
}

}  // namespace tavrin
