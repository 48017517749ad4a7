// The stand-in desktop's script file ("TAVRIN_DESKTOP"): read through the same
// entry the application starts with, from a file in the owned root, and the
// desktop configuration read from the same document.
// Holds: only well-formed key events are kept, relative audio paths are taken
// from the file's folder, nothing is written outside the root.
#include <string>
#include <vector>

#include "app/desktop_script.h"
#include "fuzz_root.h"
#include "platform/desktop/desktop_configuration.h"
#include "platform/keyboard/key_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::fuzz::FuzzRoot;
  using tavrin::fuzz::require;
  auto& root = FuzzRoot::shared();
  const auto area = root.area();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto file = area / "desktop.json";
  FuzzRoot::writeFile(file, text);

  std::vector<std::string> problems;
  const auto script = tavrin::DesktopScript::fromEnvironment({{tavrin::platform::kDesktopConfigurationVariable, file.string()}},
                                                             problems);
  std::vector<std::string> again;
  const auto direct = tavrin::DesktopScript::fromText(text, area.string(), again);
  require((script == nullptr) == (direct == nullptr), "the file and its text read differently");
  require(problems == again, "the file and its text gave other problems");
  if (script) {
    for (const auto& event : script->keyEvents) {
      require(event.at >= 0, "a key event before the start");
      require(event.keyCode == tavrin::platform::KeyCode::rightCommand ||
                  event.keyCode == tavrin::platform::KeyCode::escape,
              "a key event with a key the script cannot tap");
    }
    if (script->microphoneAudio) {
      require(!script->microphoneAudio->empty() && script->microphoneAudio->front() == '/',
              "a microphone path left relative");
    }
  }
  (void)tavrin::platform::applyDesktopConfiguration(text);
  root.check();
  return 0;
}
