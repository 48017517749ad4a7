// The front, the `tavrin` a person and a desktop's key binding start. `tavrin`
// alone and `tavrin --toggle` only hand a line to the running instance: the
// front does that itself, having loaded nothing but the C library, so the
// line arrives within milliseconds on a busy machine. Everything else, and a
// start that finds no instance, is the application's: it replaces this
// process with the application beside it, with the same arguments and
// environment, which decides again from the start.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "cli/toggle_command.h"
#include "controller/running_instance.h"
#include "foundation/dictation_paths.h"
#include "platform/bundle.h"

int main(int argc, char** argv) {
  using tavrin::DictationPaths;
  if (argc == 2 && std::string_view(argv[1]) == "--toggle") {
    return tavrin::cli::ToggleCommand::run(DictationPaths::shared().applicationFolder(), std::cerr);
  }
  if (argc == 1 && tavrin::RunningInstance::reopen(DictationPaths::shared(), std::cerr)) return 0;

  using tavrin::platform::Bundle;
  const auto application = Bundle::besideExecutable(Bundle::kApplicationName);
  if (!application) {
    std::cerr << "tavrin: the application could not start: this program's own path is unknown\n";
    return 127;
  }
  ::execv(application->c_str(), argv);
  std::cerr << "tavrin: the application " << application->string() << " could not start: " << std::strerror(errno)
            << "\n";
  return 127;
}
