// RunningInstance: a later start of the application reaching the one that
// runs, over the reopen socket in the data folder both share. The
// application's own start and the small `tavrin` front (which links none of
// the application's libraries) both go through it. Stateless; any thread.
#pragma once

#include <ostream>

#include "foundation/dictation_paths.h"

namespace tavrin {

class RunningInstance {
 public:
  // Asks the instance running on `paths`' data folder to open its window:
  // true, with the line saying which window opens on `errors`, when one answered.
  static bool reopen(const DictationPaths& paths, std::ostream& errors);
  // Whether the instance on `paths` opens its setup window when reached
  // (setup is not done), rather than its settings.
  static bool opensSetup(const DictationPaths& paths);
  // The line a second start says once the instance answered: its setup
  // window while setup is not done, else its settings.
  static void sayWhichWindowOpens(bool setup, std::ostream& errors);
};

}  // namespace tavrin
