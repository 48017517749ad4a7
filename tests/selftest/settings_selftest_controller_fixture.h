// SettingsSelfTestControllerFixture: a controller in self-test mode and its
// assembly, built through the composition root on a private home with its
// own log and preferences, for tests that make a self-test context on it.
// Members go in reverse order: the assembly before the controller. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "platform/keyboard/keyboard.h"
#include "support/temp_dir.h"

namespace tavrin {

class SettingsSelfTestControllerFixture : public ::testing::Test {
 protected:
  SettingsSelfTestControllerFixture() {
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
    options.paths = DictationPaths({}, home.path().string(), std::nullopt, std::nullopt);
    log = std::make_unique<DiagnosticsLog>(home.path() / "logs");
    options.log = log.get();
    options.preferences = platform::Preferences("com.test.tavrin", home.path() / "prefs");
    controller = std::make_unique<Dictation>(std::move(options));
    AssemblyOptions assemblyOptions;
    assemblyOptions.temporaryRoot = home.path();
    assembly = assembleApplication(*controller, platform::Keyboard::shared(), std::move(assemblyOptions));
  }
  std::unique_ptr<SettingsSelfTestContext> context(const SettingsSelfTestEnvironment& environment = {}) {
    return std::make_unique<SettingsSelfTestContext>(*controller, *assembly, *log, home.path(), environment, out,
                                                     err);
  }

  testing::TempDir home;
  std::unique_ptr<DiagnosticsLog> log;
  std::unique_ptr<Dictation> controller;
  std::unique_ptr<AppAssembly> assembly;
  std::ostringstream out;
  std::ostringstream err;
};

}  // namespace tavrin
