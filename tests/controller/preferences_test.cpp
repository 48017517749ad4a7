/*
 * Drives the controller's preferences through its getters and setters and checks what is stored,
 * what is logged and what the status line says. The first two tests call plain functions that turn
 * command-line arguments or version keys into text. The others take a controller from `make()`,
 * replace service hooks so that the answers do not depend on installed models or a real worker,
 * and then write either through a setter or straight into the preferences. The direct writes put
 * values there that a setter would refuse, which shows that reading checks a value again.
 */
#include <functional>
#include <vector>

#include "controller/app_version.h"
#include "controller_fixture.h"

namespace tavrin::testing {
namespace {

// A snapshot run gets the base domain plus a dot and a new UUID, so two runs with equal arguments
// do not share stored settings. The interactive previews use the bare base, and their settings
// stay under one name from run to run.
TEST(PreviewDomainTest, FreshDomainsForSnapshotsAndSelfTestsOnly) {
  const std::string base = Dictation::previewDomainBase;
  EXPECT_EQ(Dictation::previewDomainFor({"tavrin", "--settings-preview"}), base);
  EXPECT_EQ(Dictation::previewDomainFor({"tavrin", "--ui-preview"}), base);
  const auto first = Dictation::previewDomainFor({"tavrin", "--settings-snapshot", "/tmp/out"});
  const auto second = Dictation::previewDomainFor({"tavrin", "--settings-snapshot", "/tmp/out"});
  EXPECT_NE(first, second);
  // A reverse search that starts at position 0 can match only there, so this is a prefix test.
  EXPECT_EQ(first.rfind(base + ".", 0), 0u);
  EXPECT_TRUE(platform::Uuid::parse(first.substr(base.size() + 1)).has_value());
  // Parsing alone proves that the suffix is a UUID; comparing it with the parsed value's own text
  // also fixes how it is spelled.
  EXPECT_EQ(first.substr(base.size() + 1), platform::Uuid::parse(first.substr(base.size() + 1))->string());
  EXPECT_FALSE(Dictation::previewOnly({"tavrin", "--no-prewarm"}));
  EXPECT_TRUE(Dictation::previewOnly({"tavrin", "--quick-controls-snapshot"}));
  EXPECT_EQ(Dictation::preferencesFor({"tavrin", "--settings-preview"}).domain(), base);
}

// `VemoVantleVersion` wins even when a bundle version is present. A build number without a short
// version is not enough to show and gives "dev", as an empty object does.
TEST(AppVersionTest, VersionKeysInOrder) {
  using platform::Json;
  EXPECT_EQ(appVersionText(Json{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "7"}}), "1.2 (build 7)");
  EXPECT_EQ(appVersionText(Json{{"VemoVantleVersion", "2.0"}, {"CFBundleShortVersionString", "1.2"}}), "2.0");
  EXPECT_EQ(appVersionText(Json{{"CFBundleVersion", "7"}}), "dev");
  EXPECT_EQ(appVersionText(Json::object()), "dev");
}

// Settings may change only while nothing runs that a change could disturb; each fact alone closes it.
TEST_F(ControllerTest, SettingsChangeOnlyWhileNothingRuns) {
  struct Case {
    const char* name;
    std::function<void(Dictation&)> arrange;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"nothing runs", [](Dictation&) {}, true},
      {"recording", [](Dictation& d) { d.setRecording(true); }, false},
      {"a request in flight", [](Dictation& d) { d.setChild(true); }, false},
      {"quitting", [](Dictation& d) { d.lifecycle.terminating = true; }, false},
      {"the worker is busy starting or stopping", [](Dictation& d) { d.services.engine.blocksSettings = [] { return true; }; },
       false},
      {"the worker is settled", [](Dictation& d) { d.services.engine.blocksSettings = [] { return false; }; }, true},
      {"the indicator preview", [](Dictation& d) { d.services.indicator.previewRunning = [] { return true; }; }, false},
      {"the microphone test", [](Dictation& d) { d.services.capture.microphoneTestActive = [] { return true; }; },
       false},
  };
  for (const auto& c : cases) {
    // The settled row expects true although earlier rows set recording, child and terminating, so
    // it holds only if `make()` returns a controller free of those changes.
    Dictation& d = make();
    c.arrange(d);
    EXPECT_EQ(d.canChangeSettings(), c.expected) << c.name;
  }
}

TEST_F(ControllerTest, StoredValuesOutsideTheListsReadAsDefaults) {
  Dictation& controller = make();
  // "fr" counts as unknown only because this list lacks it; "ta-context" is not listed either but
  // reads as its listed base, "ta".
  controller.services.models.languageChoices = [] {
    return std::vector<std::pair<std::string, std::string>>{{"en", "English"}, {"ta", "Tamil"}};
  };
  struct Case {
    const char* key;
    const char* stored;
    // A function, so that getters returning text and the memory policy's enum fit one table.
    std::function<std::string()> read;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"language", "ta-context", [&] { return controller.language(); }, "ta"},
      {"language", "fr", [&] { return controller.language(); }, "auto"},
      {"language", "en", [&] { return controller.language(); }, "en"},
      {"scriptMode", "Native", [&] { return controller.scriptMode(); }, "mixed"},
      {"memoryPolicy", "cold", [&] { return std::string(rawValue(controller.memoryPolicy())); }, "warm"},
      {"appearance", "blue", [&] { return controller.appearanceChoice(); }, "system"},
  };
  for (const auto& c : cases) {
    // Written past the setters. "Native" then falls back to "mixed" although "native" is a valid
    // mode, so the match is case-sensitive.
    controller.preferences.set(c.key, c.stored);
    EXPECT_EQ(c.read(), c.expected) << c.key << "=" << c.stored;
  }
}

TEST_F(ControllerTest, SettersStoreLogAndIgnoreRepeatsAndBadValues) {
  Dictation& controller = make();
  controller.services.models.languageChoices = [] {
    return std::vector<std::pair<std::string, std::string>>{{"en", "English"}};
  };
  controller.services.models.languageName = [] { return std::string("English"); };
  // Four calls leave one log line: the first stores "en", the second repeats it, 3 is not text and
  // "de" is not in the list.
  controller.setLanguage(platform::Json("en"));
  controller.setLanguage(platform::Json("en"));
  controller.setLanguage(platform::Json(3));
  controller.setLanguage(platform::Json("de"));
  EXPECT_EQ(linesWith("key=language").size(), 1u);
  EXPECT_EQ(controller.statusLine.headline, "Language: English");

  controller.setAppearanceChoice("dark");
  EXPECT_TRUE(platform::Application::shared().effectiveAppearance().isDark());
  // Unlike a bad language, which is ignored, an unknown appearance resets the choice: the key is
  // removed, the application's override is cleared and "system" is logged.
  controller.setAppearanceChoice("sepia");
  EXPECT_FALSE(controller.preferences.contains("appearance"));
  EXPECT_FALSE(platform::Application::shared().appearance().has_value());
  EXPECT_EQ(linesWith("key=appearance value=system").size(), 1u);

  EXPECT_TRUE(controller.showInDock());
  controller.toggleShowInDock();
  // The optional tells a stored false from a missing key, which `showInDock()` reads as true.
  EXPECT_EQ(controller.preferences.storedBool("showInDock"), std::optional<bool>(false));
  EXPECT_EQ(platform::Application::shared().activationPolicy(), platform::ActivationPolicy::accessory);
  EXPECT_EQ(linesWith("key=showInDock value=false").size(), 1u);
}

TEST_F(ControllerTest, ScriptModeNeedsModeSupport) {
  writeFile(home_ / "config.json", "{}");  // development layout: modes unsupported
  Dictation& controller = make({"tavrin"}, paths({{"VEMO_DICTATION_CONFIG", (home_ / "config.json").string()}}));
  controller.setScriptMode(platform::Json("native"));
  EXPECT_EQ(controller.scriptMode(), "mixed");
  Dictation& bundled = make();
  // The same call as above, made with the default paths; only the layout decides whether the mode
  // is taken.
  bundled.setScriptMode(platform::Json("native"));
  EXPECT_EQ(bundled.scriptMode(), "native");
}

TEST_F(ControllerTest, WarmPolicyStartsNoSecondWorker) {
  Dictation& controller = make();
  // Warm is what an unusable value reads as, so the test starts from low-memory to make the first
  // warm call a real change.
  controller.preferences.set("memoryPolicy", "low-memory");
  bool workerRuns = true;
  int starts = 0;
  // Captured by reference, so flipping `workerRuns` later changes the answer without a new hook.
  controller.services.engine.workerExists = [&] { return workerRuns; };
  controller.services.engine.startWorker = [&] { ++starts; };
  controller.setMemoryPolicy(platform::Json("warm"));
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(controller.statusLine.headline, "Model stays loaded");
  controller.setMemoryPolicy(platform::Json("low-memory"));
  EXPECT_EQ(controller.statusLine.status, "Model unloads when idle — Saves memory after 60 s idle");
  workerRuns = false;
  controller.setMemoryPolicy(platform::Json("warm"));
  EXPECT_EQ(starts, 1);
  // Two switches to warm but one load line: the first found a worker running and logged no load.
  EXPECT_EQ(linesWith("model     load reason=warm-mode").size(), 1u);
}

TEST_F(ControllerTest, OpenAtLoginToggleLogsTheStatusReadAfterwards) {
  Dictation& controller = make();
  controller.toggleOpenAtLogin();
  EXPECT_TRUE(controller.openAtLogin());
  // The second toggle would switch the item off. With the failure set the item stays on, so the
  // line logged reports true again rather than the value asked for.
  platform::LoginItem::mainApp().setFailure("denied");
  controller.toggleOpenAtLogin();
  EXPECT_TRUE(controller.openAtLogin());
  EXPECT_EQ(linesWith("key=openAtLogin value=true").size(), 2u);
  EXPECT_EQ(linesWith("open-at-login-failed error=denied").size(), 1u);
  EXPECT_FALSE(controller.preferences.contains("openAtLoginSet"));
}

}  // namespace
}  // namespace tavrin::testing
