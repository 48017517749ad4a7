#include "cli/settings_selftest_owner.h"

#include "cli/app_assembly.h"
#include "cli/settings_selftest_context.h"
#include "controller/dictation.h"
#include "platform/keyboard/keyboard.h"
#include "platform/uuid.h"

namespace tavrin {

SettingsSelfTestOwner::SettingsSelfTestOwner(SettingsSelfTestContext& context) {
  Dictation::Options options;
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

SettingsSelfTestOwner::~SettingsSelfTestOwner() {
  assembly_.reset();
  controller_.reset();
}

}  // namespace tavrin
