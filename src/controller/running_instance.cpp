#include "controller/running_instance.h"

#include "platform/desktop/reopen_channel.h"

namespace tavrin {

bool RunningInstance::reopen(const DictationPaths& paths, std::ostream& errors) {
  const std::filesystem::path folder = paths.applicationFolder();
  if (!platform::ReopenChannel::send(folder / platform::ReopenChannel::kSocketName)) return false;
  // Both starts share the data folder, so this one knows what the other shows.
  sayWhichWindowOpens(opensSetup(paths), errors);
  return true;
}

bool RunningInstance::opensSetup(const DictationPaths& paths) { return paths.bundleMode() && !paths.engineInstalled(); }

void RunningInstance::sayWhichWindowOpens(bool setup, std::ostream& errors) {
  errors << "tavrin: Tavrin is already running; its " << (setup ? "setup" : "settings") << " window opens now\n";
}

}  // namespace tavrin
