// ToggleCommand: `tavrin --toggle`, the dictation shortcut pressed from a
// command line. It hands "toggle" to the running instance over the socket in
// that instance's data folder and exits; the instance starts or stops a take
// as a tap of the shortcut does. A desktop whose own key bindings are the only
// ones that see keys (a native Wayland window focused) runs it from its
// shortcut settings. Stateless; any thread.
#pragma once

#include <filesystem>
#include <ostream>

namespace tavrin::cli {

class ToggleCommand {
 public:
  // Sends the toggle to the instance whose data folder is `dataFolder`: 0 when
  // it was handed over, 1 (and a sentence on `errors`) when no instance answers.
  static int run(const std::filesystem::path& dataFolder, std::ostream& errors);
};

}  // namespace tavrin::cli
