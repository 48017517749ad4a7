/*
 * Drives the settings window the way a user does, by clicking registered controls, and checks what
 * reaches the preferences, the status line, the log and the owners' hooks. A small page builder
 * replaces the real pages and registers the switches and the limit pop-up, so that a click travels
 * from the control through the window to the dispatcher. Closing the fixture's gate shows which
 * changes are refused. Hooks and reads have to be set in the options before the window is first
 * asked for.
 */
#include <gtest/gtest.h>

#include "settings_fixture.h"

namespace tavrin::testing {
namespace {

// Registers a switch for every plain flip and the pop-ups the handlers own.
void registerControls(SettingsPageContext& context, const std::string& title) {
  // A page is made for whatever title is asked for, but the controls go on General alone;
  // otherwise the same identifiers would be registered again for another page.
  auto page = context.builder.page(title);
  if (title != "General") return;
  auto group = context.builder.settingsGroup(std::nullopt, *page);
  std::vector<std::string> ids = {"showInDock", "openAtLogin", "builtInMicWithBluetooth", "textRules",
                                  "spokenSymbolsEverywhere", "keepLoaded", "punctuation", "pack-ai"};
  // Taken from the dispatcher's own table, so a flip row added there gets its switch here too.
  for (const auto& row : SettingsDispatcher::flipRows()) ids.push_back(row.id);
  for (const auto& id : ids) {
    auto control = std::make_shared<LimeSwitch>();
    control->setIdentifier(id);
    control->setTarget(context.target);
    control->setAction("settingsSwitched");
    context.registry.addSwitch(id, control);
    context.builder.card(id, "", control, *group);
  }
  auto limit = std::make_shared<platform::PopUpButton>();
  limit->setIdentifier("recordingLimit");
  // The order matters to callers that choose by index: 0 is 30 seconds and 3 is 1800. Title and
  // value are the same text, which lets a test read the selection from the title.
  for (const char* value : {"30", "120", "600", "1800"}) {
    SettingsDispatcher::setItemValue(*limit->menu()->addItem(value), value);
  }
  limit->setTarget(context.target);
  limit->setAction("settingsChoice");
  context.registry.addPopup("recordingLimit", limit);
  context.builder.card("Limit", "", limit, *group);
}

struct Window : SettingsFixture {
  Window() {
    options.buildOwnPage = registerControls;
    options.reads.supportsLongDictation = [] { return true; };
    // A stored 0 counts as no value and reads as 30, so the pop-up shows 30 until a limit is
    // stored.
    options.reads.recordingLimitSeconds = [this] {
      return static_cast<int>(preferences.integerForKey("recordingLimit") ? preferences.integerForKey("recordingLimit")
                                                                          : 30);
    };
    // This phrase is what the status hint is built from: Tap Right ⌘ becomes "Tap Right ⌘ to
    // dictate".
    options.controller.tapPhrase = [] { return std::string("Tap Right ⌘"); };
    window().showSettings();
  }
  LimeSwitch& control(const std::string& id) { return *window().registry().switchControl(id); }
};

TEST(SettingsDispatch, FlipSwitchesWriteTheirKeyAndShowTheStoredState) {
  // The identifier and the key can differ: askAgain writes askAgainEnabled, and history writes
  // historyEnabled.
  struct Case {
    const char* id;
    const char* key;
    bool shownBefore;
  };
  const std::vector<Case> cases = {
      {"showResultText", "showResultText", true}, {"funLoadingWords", "funLoadingWords", true},
      {"checkForUpdates", "checkForUpdates", true}, {"askAgain", "askAgainEnabled", true},
      {"numbersAsDigits", "numbersAsDigits", false}, {"removeFillers", "removeFillers", false},
      {"history", "historyEnabled", false},         {"tidyWords", "tidyWords", false},
  };
  Window w;
  for (const auto& c : cases) {
    auto& s = w.control(c.id);
    EXPECT_EQ(s.state() == platform::ControlState::on, c.shownBefore) << c.id;
    // Nothing is stored yet, so the state just checked is the default. The click must then store
    // its opposite, for example false for showResultText.
    EXPECT_FALSE(w.preferences.contains(c.key)) << c.id;
    s.performClick();
    EXPECT_EQ(w.preferences.storedBool(c.key), !c.shownBefore) << c.id;
    EXPECT_EQ(s.state() == platform::ControlState::on, !c.shownBefore) << c.id;
  }
  const auto log = w.logText();
  EXPECT_NE(log.find("key=askAgainEnabled value=false"), std::string::npos) << log;
  EXPECT_NE(log.find("key=historyEnabled value=true"), std::string::npos) << log;
}

TEST(SettingsDispatch, RefusedChangesSnapBackWhileTheGateIsClosed) {
  Window w;
  int dockFlips = 0;
  w.gateOpen = false;
  // The gate is read when the window syncs, so the switches turn disabled only after this call.
  w.window().syncSettings();
  for (const auto& row : SettingsDispatcher::flipRows()) {
    auto& s = w.control(row.id);
    EXPECT_FALSE(s.isEnabled()) << row.id;
    const auto before = s.state();
    s.setEnabled(true);  // a click that reaches the handler anyway
    s.performClick();
    EXPECT_EQ(s.state(), before) << row.id;
    EXPECT_FALSE(w.preferences.contains(row.key)) << row.id;
  }
  auto* limit = w.window().registry().popup("recordingLimit");
  limit->setEnabled(true);
  // Index 3 is 1800. The refused choice must leave nothing stored, so the pop-up goes back to the
  // 30 that the read falls back to.
  limit->chooseItemAt(3);
  EXPECT_FALSE(w.preferences.contains("recordingLimit"));
  EXPECT_EQ(limit->titleOfSelectedItem(), "30");
  (void)dockFlips;
}

TEST(SettingsDispatch, RecordingLimitTakesOnlyTheFourValues) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> stored;
    std::string status;
    std::string hint;
  };
  // The text must be a whole number and one of the allowed limits: +30 is read as 30, 45 is a
  // number but not a choice, and 12x and the empty text are refused. A refusal leaves the status
  // and the hint empty.
  const std::vector<Case> cases = {
      {"600", 600, "Recording limit: 10 minutes", "Typed when you stop, a few seconds later"},
      {"+30", 30, "Recording limit: 30 seconds", "Tap Right ⌘ to dictate"},
      {"1800", 1800, "Recording limit: 30 minutes", "Typed when you stop, a few seconds later"},
      {"45", std::nullopt, "", ""},
      {"12x", std::nullopt, "", ""},
      {"", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    Window w;
    // Planted so that both outcomes show: an accepted limit removes this key, and a refused one
    // leaves it alone.
    w.preferences.set("experimentalLong", true);
    w.window().dispatcher().setRecordingLimit(c.value);
    EXPECT_EQ(w.preferences.storedInteger("recordingLimit"), c.stored) << c.value;
    EXPECT_EQ(w.preferences.contains("experimentalLong"), !c.stored) << c.value;
    EXPECT_EQ(w.status, c.status) << c.value;
    EXPECT_EQ(w.statusHint, c.hint) << c.value;
  }
}

TEST(SettingsDispatch, OwnersGetTheirSwitchesAndTheirGate) {
  Window w;
  std::vector<std::string> calls;
  // The window copied its hooks when it was made: a second window sees these.
  SettingsFixture f;
  f.options.buildOwnPage = registerControls;
  f.options.actions.toggleShowInDock = [&] { calls.push_back("dock"); };
  f.options.actions.toggleWordPack = [&](const std::string& id) { calls.push_back("pack " + id); };
  f.options.actions.setMemoryPolicy = [&](const std::string& v) { calls.push_back("memory " + v); };
  f.options.reads.memoryPolicyWarm = [] { return true; };
  // The gate stays closed for all three clicks, yet the hooks are still called: the dispatcher
  // passes these switches on and does not refuse them itself.
  f.gateOpen = false;
  auto& window = f.window();
  window.showSettings();
  auto click = [&](const std::string& id) {
    auto* s = window.registry().switchControl(id);
    // The closed gate may have disabled the switch, and a click has to get through to the handler.
    s->setEnabled(true);
    s->performClick();
  };
  click("showInDock");  // never gated
  click("pack-ai");
  click("keepLoaded");  // now off
  // The pack- prefix is cut off before the hook sees the name. keepLoaded starts on because
  // memoryPolicyWarm returns true, so one click turns it off and asks for low-memory.
  EXPECT_EQ(calls, (std::vector<std::string>{"dock", "pack ai", "memory low-memory"}));
}

TEST(SettingsDispatch, MenuItemsFollowTheirRules) {
  Window w;
  w.window().registry().setMenu("calibrationMenu", {{"Record or turn off calibration sample…", "armCalibration"},
                                                    {"Show calibration sample", "showCalibration"},
                                                    {"Review last raw transcript…", "reviewRaw"}});
  auto button = std::make_shared<VantleButton>("Calibration", false, &w.window(), "popSettingsMenu");
  // The identifier links the button to the menu registered under the same name; the action alone
  // does not say which menu to open.
  button->setIdentifier("calibrationMenu");
  button->performClick();
  auto menu = w.window().dispatcher().lastMenu();
  ASSERT_TRUE(menu);
  // Shown, its top-left corner four points under the button's bottom-left corner.
  EXPECT_TRUE(menu->isOpen());
  ASSERT_TRUE(menu->lastPopUp());
  // Converting to nullptr gives window coordinates. There y grows upwards, so four points below
  // the corner is y - 4.
  const platform::Point corner = button->convertPointTo(platform::Point{0, 0}, nullptr);
  EXPECT_DOUBLE_EQ(menu->lastPopUp()->x, corner.x);
  EXPECT_DOUBLE_EQ(menu->lastPopUp()->y, corner.y - 4);
  ASSERT_EQ(menu->numberOfItems(), 3u);
  EXPECT_TRUE(menu->itemAt(0)->isEnabled());
  EXPECT_FALSE(menu->itemAt(1)->isEnabled());  // no saved sample
  EXPECT_FALSE(menu->itemAt(2)->isEnabled());  // no raw transcript
  w.preferences.set("savedCalibration", "/tmp/sample.wav");
  button->performClick();
  // Fetch lastMenu again after a click: enabling is worked out when the menu opens, and the
  // earlier menu still holds the state from before the sample was saved.
  EXPECT_TRUE(w.window().dispatcher().lastMenu()->itemAt(1)->isEnabled());
  w.window().dispatcher().lastMenu()->performActionForItemAt(1);
  EXPECT_EQ(w.performed.back(), "showCalibration");
  w.gateOpen = false;
  button->performClick();
  // The closed gate overrides the per-item rules, so even the first item, enabled until now, is
  // off.
  for (const auto& item : w.window().dispatcher().lastMenu()->items()) EXPECT_FALSE(item->isEnabled());
}

}  // namespace
}  // namespace tavrin::testing
