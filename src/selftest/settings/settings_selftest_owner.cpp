/*
 * Builds a second controller from its own paths, log and preferences, then assembles the
 * application around it. An engine document, when one is wanted, is written to disk first and
 * reaches the controller as a path in its environment. The controller borrows the log and the
 * assembly is built on the controller, so construction goes in that order and teardown in reverse.
 */
#include "selftest/settings/settings_selftest_owner.h"

#include <string>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "controller/dictation.h"
#include "foundation/private_local_file.h"
#include "platform/json.h"
#include "platform/keyboard/keyboard.h"
#include "platform/uuid.h"

namespace tavrin {

namespace {

// Nothing listens on port 1, so a configured AI is never reached.
constexpr const char* kOwnerUnreachableAIEndpoint = "http://127.0.0.1:1";

// Without the add-on the "gemma" key is left out entirely, not written as null or empty.
platform::Json ownerEngineDocument(SettingsSelfTestOwner::Edition edition, SettingsSelfTestOwner::AddOn addOn) {
  platform::Json config{{"backend", edition == SettingsSelfTestOwner::Edition::lite ? "roveri-duzi" : "flex"},
                        {"languages", platform::Json::array({"ta"})}};
  if (addOn == SettingsSelfTestOwner::AddOn::configured) config["gemma"] = {{"endpoint", kOwnerUnreachableAIEndpoint}};
  return config;
}

// Both failure paths, an unwritable JSON value and an exception from the file write, end the run
// with the reason, so a returned path names a document that was written.
std::filesystem::path writeOwnerEngineDocument(SettingsSelfTestContext& context, SettingsSelfTestOwner::Edition edition,
                                               SettingsSelfTestOwner::AddOn addOn) {
  const auto engine = context.makeTemporaryFolder("ai-selftest-") / "engine.json";
  const auto text = platform::writeJson(ownerEngineDocument(edition, addOn));
  if (!text) context.fail("fixture: the engine configuration cannot be written as JSON (" + text.error + ")");
  try {
    PrivateLocalFile::write(*text.text, engine);
  } catch (const std::exception& error) {
    context.fail(std::string("fixture: couldn't write the engine configuration (") + error.what() + ")");
  }
  return engine;
}

}  // namespace

SettingsSelfTestOwner::SettingsSelfTestOwner(SettingsSelfTestContext& context,
                                             std::optional<std::filesystem::path> engineConfig) {
  Dictation::Options options;
  // The packaged program's paths, as the run's own controller has them.
  DictationPaths::Environment environment;
  // Has to be set before the environment is moved into the paths below.
  if (engineConfig) environment["VEMO_DICTATION_ENGINE_CONFIG"] = engineConfig->string();
  const auto& shared = DictationPaths::shared();
  options.paths = DictationPaths(std::move(environment), shared.home(), shared.resources(), std::nullopt);
  options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
  // The random part keeps the logs of several owners in one run apart.
  log_ = std::make_unique<DiagnosticsLog>(context.scratch() / ("owner-log-" + platform::Uuid::random().string()), true,
                                          DiagnosticLevel::info);
  log_->setMirrorWarningsToSystemLog(false);
  // A borrowed pointer: log_ keeps ownership and has to outlive the controller.
  options.log = log_.get();
  options.preferences =
      platform::Preferences(std::string(Dictation::previewDomainBase) + "." + platform::Uuid::random().string(),
                            context.scratch() / "Preferences");
  controller_ = std::make_unique<Dictation>(std::move(options));
  AssemblyOptions assemblyOptions;
  // Both folders point into the run's scratch folder, so what the assembly puts in its temporary
  // or desktop folder lands there.
  assemblyOptions.temporaryRoot = context.scratch();
  assemblyOptions.desktopFolder = context.scratch();
  assembly_ = assembleApplication(*controller_, platform::Keyboard::shared(), std::move(assemblyOptions));
}

// The AI status is staged before the settings are built, so the pages can show it from their first
// build. With Model::absent the status is left as the assembly set it.
std::unique_ptr<SettingsSelfTestOwner> SettingsSelfTestOwner::aiOwner(SettingsSelfTestContext& context,
                                                                      Edition edition, AddOn addOn, Model model) {
  auto owner = std::make_unique<SettingsSelfTestOwner>(context, writeOwnerEngineDocument(context, edition, addOn));
  if (model == Model::present) owner->assembly().models().ai().stageInfo(AIStatus{false, true, true});
  owner->settingsWindow().buildSettings();
  return owner;
}

// Spelled out so that the order holds even if the members are rearranged. It is defined here
// because the header only forward-declares the three types, and unique_ptr needs them complete to
// delete them.
SettingsSelfTestOwner::~SettingsSelfTestOwner() {
  assembly_.reset();
  controller_.reset();
  log_.reset();
}

SettingsWindow& SettingsSelfTestOwner::settingsWindow() { return assembly_->settings().window(); }

}  // namespace tavrin
