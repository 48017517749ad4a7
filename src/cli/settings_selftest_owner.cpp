/*
 * Builds a further controller and its assembly for a self-test group, on the default engine
 * configuration or a given one. withAI() first writes a configuration with a language-model
 * endpoint, passes its path to the constructor and then builds the settings window, which the
 * constructor alone leaves unbuilt.
 */
#include "cli/settings_selftest_owner.h"

#include <fstream>

#include "cli/app_assembly.h"
#include "cli/settings_selftest_context.h"
#include "controller/dictation.h"
#include "platform/json.h"
#include "platform/keyboard/keyboard.h"
#include "platform/uuid.h"

namespace tavrin {

SettingsSelfTestOwner::SettingsSelfTestOwner(SettingsSelfTestContext& context,
                                             std::optional<std::filesystem::path> engineConfig) {
  Dictation::Options options;
  // Without a document the options keep their default paths. With one, the home and resource
  // folders stay the shared ones and no bundled configuration is passed.
  if (engineConfig) {
    const auto& shared = DictationPaths::shared();
    options.paths = DictationPaths({{"VEMO_DICTATION_ENGINE_CONFIG", engineConfig->string()}}, shared.home(),
                                   shared.resources(), std::nullopt);
  }
  options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
  options.preferences =
      platform::Preferences(std::string(Dictation::previewDomainBase) + "." + platform::Uuid::random().string(),
                            context.scratch() / "Preferences");
  controller_ = std::make_unique<Dictation>(std::move(options));
  AssemblyOptions assemblyOptions;
  assemblyOptions.temporaryRoot = context.scratch();
  assemblyOptions.desktopFolder = context.scratch();
  assembly_ = assembleApplication(*controller_, platform::Keyboard::shared(), std::move(assemblyOptions));
}

std::unique_ptr<SettingsSelfTestOwner> SettingsSelfTestOwner::withAI(SettingsSelfTestContext& context) {
  const auto folder = context.makeTemporaryFolder("ai-selftest-");
  const platform::Json engine = {
      {"backend", "flex"}, {"languages", {"ta"}}, {"gemma", {{"endpoint", "http://127.0.0.1:1"}}}};
  std::ofstream file(folder / "engine.json");
  file << engine.dump();
  // Closing flushes the buffer, so a write that fails at the last moment, such as on a full disk,
  // shows in the check below.
  file.close();
  if (!file) context.fail("cannot write " + (folder / "engine.json").string());
  auto owner = std::make_unique<SettingsSelfTestOwner>(context, folder / "engine.json");
  owner->assembly().settings().window().buildSettings();
  return owner;
}

SettingsSelfTestOwner::~SettingsSelfTestOwner() {
  assembly_.reset();
  controller_.reset();
}

}  // namespace tavrin
