// ModesMigration: the one-time launch migration of older mode settings.
// Old modes map onto "default" (with Tidy for "clean") or "prompt"; an old
// custom prompt becomes the format file "my-style.md" in the skills folder.
// The old prompt is never lost: when the file cannot be written the key is
// kept and the migration is not marked done, so the next launch tries again.
// An existing "my-style.md" is never overwritten. Main thread.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/diagnostics_log.h"
#include "platform/preferences.h"

namespace tavrin {

class ModesMigration {
 public:
  struct Outcome {
    bool ran = false;
    std::string from;
    std::string to;
    bool tidy = false;
    bool formatSaved = false;
    bool completed = false;  // marked done; false while the old prompt still waits for its file
  };

  static Outcome run(platform::Preferences& preferences, const std::filesystem::path& skillsDirectory,
                     DiagnosticsLog& log);
};

}  // namespace tavrin
