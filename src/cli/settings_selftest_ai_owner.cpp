/*
 * Writes an engine configuration for the requested edition and add-on to a temporary folder, then
 * builds a controller that reads it and the application assembly around that controller. The model
 * state belongs to the assembly, so it is staged after that, and before the settings window is
 * built so that the pages find it in place.
 */
#include "cli/settings_selftest_ai_owner.h"

#include <filesystem>
#include <string>

#include "cli/app_assembly.h"
#include "cli/settings_selftest_context.h"
#include "controller/dictation.h"
#include "foundation/private_local_file.h"
#include "foundation/process_context.h"
#include "platform/json.h"
#include "platform/keyboard/keyboard.h"
#include "platform/uuid.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Nothing listens on port 1, so a configured AI is never reached.
constexpr const char* kUnreachableEndpoint = "http://127.0.0.1:1";

// The edition shows in the backend name and a configured add-on in the presence of the "gemma"
// key: Lite without the add-on gives {"backend": "roveri-duzi", "languages": ["ta"]}.
platform::Json engineConfiguration(SettingsSelfTestAIOwner::Edition edition, SettingsSelfTestAIOwner::AddOn addOn) {
  platform::Json config{{"backend", edition == SettingsSelfTestAIOwner::Edition::lite ? "roveri-duzi" : "flex"},
                        {"languages", platform::Json::array({"ta"})}};
  if (addOn == SettingsSelfTestAIOwner::AddOn::configured) config["gemma"] = {{"endpoint", kUnreachableEndpoint}};
  return config;
}

}  // namespace

SettingsSelfTestAIOwner::SettingsSelfTestAIOwner(SettingsSelfTestContext& context, Edition edition, AddOn addOn,
                                                 Model model) {
  const fs::path folder = context.makeTemporaryFolder("ai-selftest-");
  const fs::path engine = folder / "engine.json";
  const auto text = platform::writeJson(engineConfiguration(edition, addOn));
  // The text is dereferenced just below, which relies on fail ending the run.
  if (!text) context.fail("fixture: the engine configuration cannot be written as JSON (" + text.error + ")");
  try {
    PrivateLocalFile::write(*text.text, engine);
  } catch (const std::exception& error) {
    context.fail(std::string("fixture: couldn't write the engine configuration (") + error.what() + ")");
  }

  Dictation::Options options;
  options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
  options.paths = DictationPaths({{"VEMO_DICTATION_ENGINE_CONFIG", engine.string()}}, process_context::homeFolder(),
                                 process_context::resourceFolder(), process_context::bundledConfig());
  // A random UUID in the domain name keeps two owners in one run from sharing stored preferences.
  options.preferences = platform::Preferences(
      std::string(Dictation::previewDomainBase) + "." + platform::Uuid::random().string(),
      context.scratch() / "Preferences");
  controller_ = std::make_unique<Dictation>(std::move(options));
  AssemblyOptions assemblyOptions;
  assemblyOptions.temporaryRoot = context.scratch();
  assemblyOptions.desktopFolder = context.scratch();
  assembly_ = assembleApplication(*controller_, platform::Keyboard::shared(), std::move(assemblyOptions));
  if (model == Model::present) assembly_->models().ai().stageInfo(AIStatus{false, true, true});
  settingsWindow().buildSettings();
}

// The assembly was built on a reference to the controller, so it goes first. The members' reverse
// destruction order would do the same; the explicit resets keep it independent of how they are
// declared.
SettingsSelfTestAIOwner::~SettingsSelfTestAIOwner() {
  assembly_.reset();
  controller_.reset();
}

SettingsWindow& SettingsSelfTestAIOwner::settingsWindow() { return assembly_->settings().window(); }

}  // namespace tavrin
