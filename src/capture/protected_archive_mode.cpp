/*
 * Checks the arguments, runs archiveProtectedCapture, reads the archived file back for its size
 * and prints the result; an exception from either step becomes the failure line.
 */
#include "capture/protected_archive_mode.h"

#include <exception>
#include <ostream>

#include "capture/protected_archive.h"
#include "foundation/errors.h"
#include "platform/json.h"
#include "platform/uuid.h"

namespace tavrin {

int archiveProtectedAudioMode(const std::vector<std::string>& arguments, std::size_t flagIndex, std::ostream& out,
                              std::ostream& err) {
  // Exactly three values must follow the flag: with the flag at index 1 the vector holds 5
  // entries. The count is tested first, so index flagIndex + 3 exists when it is read.
  const auto identity =
      arguments.size() == flagIndex + 4 ? platform::Uuid::parse(arguments[flagIndex + 3]) : std::nullopt;
  if (!identity) {
    err << kArchiveProtectedAudioUsage << "\n";
    return 2;
  }
  try {
    const auto archived = archiveProtectedCapture(arguments[flagIndex + 1], arguments[flagIndex + 2], *identity);
    const std::string bytes = readProtectedAudioBytes(archived);
    platform::Json line = platform::Json::object();
    line["archivedPath"] = archived.string();
    line["bytes"] = static_cast<std::int64_t>(bytes.size());
    // The flags are constants, not measurements; this point is reached only when neither call
    // above threw.
    line["microphoneOpened"] = false;
    line["modelLoaded"] = false;
    line["protectedNoExpiry"] = true;
    line["sourceRemoved"] = false;
    line["verifiedExactBytes"] = true;
    out << platform::dumpJson(line, platform::kJsonCompactSorted) << "\n";
    return 0;
  } catch (const std::exception& error) {
    err << "Protected archive failed: " << errorOf(error).message << "\n";
    return 1;
  }
}

}  // namespace tavrin
