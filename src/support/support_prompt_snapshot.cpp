/*
 * Renders one support prompt window twice, once per appearance, and writes each result as a PNG.
 * The same controller serves both passes, so its look is refreshed after each appearance change
 * and before drawing. Failures end the run with a message and an exit code.
 */
#include "support/support_prompt_snapshot.h"

#include <filesystem>
#include <ostream>

#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "support/support_prompt_window_controller.h"

namespace tavrin {

int SupportPromptSnapshot::run(const std::optional<std::string>& folder, std::ostream& out, std::ostream& err) {
  if (!folder || folder->empty()) {
    out << "usage: --support-prompt-snapshot <dir>\n";
    return 2;
  }
  std::error_code error;
  std::filesystem::path directory = std::filesystem::absolute(*folder, error);
  // Skipped after a failed path lookup, so the first error is the one reported.
  if (!error) std::filesystem::create_directories(directory, error);
  if (error) {
    err << "cannot create " << *folder << ": " << error.message() << "\n";
    return 1;
  }
  platform::Application::shared();
  // The empty callback means no answer is recorded anywhere.
  SupportPromptWindowController prompt([](SupportPromptPolicy::Action) {});
  struct Look {
    const char* name;
    platform::Appearance appearance;
  };
  for (const Look& look : {Look{"light", platform::Appearance::aqua()}, Look{"dark", platform::Appearance::darkAqua()}}) {
    prompt.window().setAppearance(look.appearance);
    prompt.refreshLook();
    prompt.window().displayIfNeeded();
    auto path = directory / (std::string("support-prompt-") + look.name + ".png");
    if (!platform::writeViewPNG(*prompt.window().frameView(), path.string(), 2.0, look.appearance)) {
      err << "cannot write " << path.string() << "\n";
      // A failure on the dark image leaves the light one already written.
      return 1;
    }
  }
  out << "wrote support prompt snapshots to " << directory.string() << "\n";
  return 0;
}

}  // namespace tavrin
