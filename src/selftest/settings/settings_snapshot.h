// SettingsSnapshot: the "--settings-snapshot DIR" mode. It builds the
// application in preview mode on a fresh preferences domain and a log kept
// in a scratch folder (removed at the end, also after a failure), then for the
// light and the dark appearance writes one picture per settings page
// ("<appearance>-<page>.png", the page label in lower case), the shortcut
// recorder listening, refusing and holding a captured key
// ("-shortcut-listening", "-shortcut-refused", "-shortcut-captured") and
// whatever `extraPictures` adds (the correction window). Without DIR it
// prints the usage line and ends with 2; a folder or picture that cannot be
// written ends it with 1 and no closing line. Main thread only.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "settings/settings_snapper.h"

namespace tavrin {

class Dictation;
class AppAssembly;

class SettingsSnapshot {
 public:
  // More pictures per appearance; false (with the reason) stops the run.
  using ExtraPictures = std::function<bool(Dictation&, AppAssembly&, const SettingsSnapper&,
                                           const std::string& appearance, std::string& error)>;

  static int run(const std::optional<std::string>& folder, std::ostream& out, std::ostream& err,
                 ExtraPictures extraPictures = {});
};

}  // namespace tavrin
