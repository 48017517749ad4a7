/*
 * Passes one toggle request to the running instance over its socket and turns the outcome into an
 * exit status.
 */
#include "cli/toggle_command.h"

#include "platform/desktop/reopen_channel.h"

namespace tavrin::cli {

int ToggleCommand::run(const std::filesystem::path& dataFolder, std::ostream& errors) {
  const auto socket = dataFolder / platform::ReopenChannel::kSocketName;
  if (platform::ReopenChannel::send(socket, platform::ReopenChannel::Request::toggle)) return 0;
  // The message names the socket's path so that a wrong data folder can be spotted.
  errors << "tavrin: Tavrin is not running, so there is no dictation to start or stop; start Tavrin first "
            "(it listens at "
         << socket.string() << ")\n";
  return 1;
}

}  // namespace tavrin::cli
