/*
 * Drives a DictationShortcuts controller with a simulated keyboard, a hand-moved clock and a real
 * preferences store in a temporary directory, then checks what it toggled, logged, registered and
 * stored. A simulated key goes through the keyboard to a hot key or a monitor, from there to the
 * controller, and comes back out through hooks that append to the fixture's vectors. Hot key
 * presses wait in the run loop, so a test has to drain it before looking at the toggles. Time
 * moves only through the clock, which makes tap limits and pairing windows exact. Tests that loop
 * over cases share one keyboard, store and clock, and clear the recorded vectors themselves.
 */
#include "shortcut/dictation_shortcuts.h"
#include "shortcut/shortcut_settings_actions.h"

#include <gtest/gtest.h>

#include "platform/keyboard/virtual_keyboard.h"
#include "sample_shortcuts.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using namespace samples;
namespace CarbonStatus = platform::CarbonStatus;
using platform::EventRoute;
namespace KeyCode = platform::KeyCode;

// Keeps its own copies of the component and event text, because the log hook receives them as
// string views that need not outlive the call.
struct LogLine {
  DiagnosticLevel level;
  std::string component;
  std::string event;
  DiagnosticFields fields;

  // Returns the first value stored under the key. A missing key gives nullopt, so comparing it
  // with an expected value fails the check instead of crashing; only dereferencing the result
  // needs the field to be there.
  std::optional<DiagnosticValue> field(const std::string& key) const {
    for (const auto& [k, v] : fields) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
};

// Members are built in declaration order and destroyed in reverse. The directory therefore
// outlives the preferences kept in it, and the controller goes before the keyboard and preferences
// it refers to.
class DictationShortcutsTest : public ::testing::Test {
 protected:
  // The loop and the keyboard share one clock, so a single advance moves key timing and loop time
  // together.
  DictationShortcutsTest() : loop(&clock), keyboard(clock), keys(keyboard), prefs("shortcut.tests", dir.path()) {}

  // Builds a controller but installs and registers nothing. A second call constructs the new
  // controller before the assignment destroys the old one, so both exist for a moment, and a
  // reference returned earlier dangles afterwards. The keyboard, the preferences and the recorded
  // vectors carry over.
  DictationShortcuts& make(bool previewOnly = false) {
    DictationShortcutsHooks hooks;
    hooks.toggle = [this](std::string_view source) { toggles.emplace_back(source); };
    hooks.cancelTake = [this] { ++cancels; };
    // This hook, isAskHeld and canChangeSettings read the fixture's fields at call time, so a test
    // can change the answer halfway through without building a new controller.
    hooks.isRecording = [this] { return recording; };
    hooks.isAskHeld = [this] { return askHeld; };
    hooks.takeLogID = [] { return std::string("1a2b3c4d"); };
    hooks.setStatus = [this](const ShortcutStatus& status) { statuses.push_back(status); };
    hooks.canChangeSettings = [this] { return settingsMayChange; };
    hooks.syncShortcutRow = [this] { ++rowSyncs; };
    hooks.shortcutChanged = [this](const ShortcutSpec& spec) { changes.push_back(spec); };
    hooks.bindAtDesktop = [this](const DesktopShortcut& shortcut) { offers.push_back(shortcut); };
    DictationShortcutsOptions options;
    options.mainLoop = &loop;
    options.log = [this](DiagnosticLevel level, std::string_view component, std::string_view event,
                         const DiagnosticFields& fields) {
      // The views are turned into strings here, while the caller's text is still alive.
      lines.push_back({level, std::string(component), std::string(event), fields});
    };
    options.previewOnly = previewOnly;
    shortcuts = std::make_unique<DictationShortcuts>(keyboard, prefs, hooks, options);
    return *shortcuts;
  }

  // The launch order: handler, registration, monitors.
  DictationShortcuts& launch() {
    // Starts from a fresh controller, so its tap counters begin again on each call, while keys
    // claimed and preferences set beforehand still apply.
    auto& s = make();
    s.installHotKeyHandler();
    s.registerShortcut();
    s.installKeyMonitors();
    return s;
  }

  // The pointers lead into the lines vector and are good only until the next line is logged or the
  // vector is cleared. Tests that cause more logging call this again rather than keep an old
  // result.
  std::vector<const LogLine*> logged(const std::string& event) const {
    std::vector<const LogLine*> found;
    for (const auto& line : lines) {
      if (line.event == event) found.push_back(&line);
    }
    return found;
  }

  // The clock moves between press and release, so held is the length of the tap as the controller
  // sees it. The tests show 0.3 s accepted and 0.8 s rejected; the default of 0.1 s is a plain
  // quick tap. Draining afterwards runs what the tap queued.
  void tapKey(std::uint16_t keyCode, double held = 0.1) {
    keys.press(keyCode);
    clock.advance(held);
    keys.release(keyCode);
    loop.drain();
  }

  // Presses a key with modifiers held, as a person does, then lets go of everything.
  void chord(std::initializer_list<std::uint16_t> modifierKeys, std::uint16_t keyCode) {
    // Modifiers go down first so that they are already held when the key arrives. The clock stands
    // still throughout, so a chord takes no time and the gaps between chords are exactly what the
    // test advances.
    for (auto key : modifierKeys) keys.press(key);
    keys.press(keyCode);
    keys.releaseAll();
    loop.drain();
  }

  // Gives nullopt both for an absent key and for a value that is not a string, so it can't tell
  // the two apart; use prefs.contains where that matters.
  std::optional<std::string> stored(const char* key) const {
    auto value = prefs.object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

  testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop;
  platform::Keyboard keyboard;
  platform::VirtualKeyboard keys;
  platform::Preferences prefs;
  // Empty until make or launch runs. Resetting it in a test is how the destructor gets exercised
  // while the keyboard and loop live on.
  std::unique_ptr<DictationShortcuts> shortcuts;

  // Holds the source name given with each toggle, in order, so a check on it covers both how many
  // presses counted and which path each one took.
  std::vector<std::string> toggles;
  std::vector<ShortcutStatus> statuses;
  std::vector<ShortcutSpec> changes;
  std::vector<DesktopShortcut> offers;
  std::vector<LogLine> lines;
  int cancels = 0;
  int rowSyncs = 0;
  bool recording = false;
  bool askHeld = false;
  bool settingsMayChange = true;
};

// --- Registration ---------------------------------------------------------

TEST_F(DictationShortcutsTest, DefaultLaunchRegistersOnlyTheBackupHotKey) {
  // With nothing stored, the dictation shortcut is a tap of the right Command key. A lone modifier
  // is left to the monitors, so just the backup is registered and no register-primary line
  // appears.
  auto& s = launch();
  auto hotKeys = keyboard.registeredHotKeys();
  ASSERT_EQ(hotKeys.size(), 1u);
  EXPECT_EQ(hotKeys[0].keyCode, 49u);
  // The hot key mask is not the event flag mask used in stored shortcuts: here 0x1800 is Control
  // (0x1000) plus Option (0x0800).
  EXPECT_EQ(hotKeys[0].modifiers, 0x1800u);
  EXPECT_EQ(hotKeys[0].id, (platform::HotKeyID{platform::fourCharCode("VEMO"), 1}));
  EXPECT_TRUE(s.hasBackupHotKey());
  EXPECT_FALSE(s.hasPrimaryHotKey());
  EXPECT_TRUE(logged("register-primary").empty());
  auto reg = logged("register");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0]->level, DiagnosticLevel::info);
  EXPECT_EQ(reg[0]->field("primary"), DiagnosticValue::s("right-command"));
  EXPECT_EQ(reg[0]->field("backup"), DiagnosticValue::s("Ctrl+Alt+Space"));
  EXPECT_EQ(reg[0]->field("status"), DiagnosticValue::i(0));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), (ShortcutStatus{"Ready", "Tap Right Super to dictate", ShortcutStatus::Tone::ready, false}));
  // The simulated keyboard starts without accessibility trust, and the install line records that.
  EXPECT_EQ(logged("monitors")[0]->field("trusted"), DiagnosticValue::b(false));
}

TEST_F(DictationShortcutsTest, AlternativeBackupIsControlOptionD) {
  // Set before launch so that the first registration already sees it. One hot key afterwards means
  // D stands in for Space and is not added beside it.
  prefs.set("alternativeShortcut", true);
  launch();
  auto hotKeys = keyboard.registeredHotKeys();
  ASSERT_EQ(hotKeys.size(), 1u);
  EXPECT_EQ(hotKeys[0].keyCode, 2u);
  EXPECT_EQ(logged("register")[0]->field("backup"), DiagnosticValue::s("Ctrl+Alt+D"));
}

TEST_F(DictationShortcutsTest, BackupTakenElsewhereShowsShortcutNotAvailable) {
  // Claiming the same key and mask first makes the controller's own registration fail with the
  // "already exists" status. That failure has to reach both the log, as warnings, and the user, as
  // a problem status.
  keyboard.claimSystemHotKey(49, 0x1800);
  auto& s = launch();
  EXPECT_FALSE(s.hasBackupHotKey());
  auto reg = logged("register");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0]->level, DiagnosticLevel::warn);
  EXPECT_EQ(reg[0]->field("status"), DiagnosticValue::i(CarbonStatus::eventHotKeyExistsErr));
  auto failed = logged("register-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]->level, DiagnosticLevel::warn);
  EXPECT_EQ(statuses.back(), (ShortcutStatus{"Shortcut not available", "Choose another one in Settings",
                                             ShortcutStatus::Tone::problem, true}));
}

TEST_F(DictationShortcutsTest, RegisteringAgainReplacesBothHotKeys) {
  auto& s = launch();
  // Setting the shortcut registers it already, so the two calls below are repeats. Two hot keys at
  // the end, one primary and one backup, show that earlier registrations were released and not
  // piled up.
  s.setPrimaryShortcut(comboSpec(40, kCommand | kOption), "preset");
  s.registerShortcut();
  s.registerShortcut();
  EXPECT_EQ(keyboard.registeredHotKeys().size(), 2u);
  EXPECT_TRUE(s.hasPrimaryHotKey());
}

// --- Modifier taps through the monitors -------------------------------------

TEST_F(DictationShortcutsTest, LoneRightCommandTapInAnotherAppTogglesOnce) {
  // The app starts inactive, so the tap arrives as another application's key, and the global
  // monitor hears those only with accessibility trust.
  keyboard.setAccessibilityTrusted(true);
  auto& s = launch();
  tapKey(KeyCode::rightCommand, 0.3);
  EXPECT_EQ(toggles, std::vector<std::string>{"primary"});
  EXPECT_EQ(s.shortcutTaps(), 1);
  // A modifier key sends one flags event going down and one coming up, so a single tap counts two
  // events but one tap.
  EXPECT_EQ(s.shortcutFlagsEvents(), 2);
  EXPECT_DOUBLE_EQ(s.lastShortcutEventUptime(), clock.now());
}

TEST_F(DictationShortcutsTest, LoneTapInOurOwnWindowTogglesThroughTheLocalMonitor) {
  // No trust is granted here: keys in the app's own window come through the local monitor, which
  // works without it.
  keyboard.setAppActive(true);
  launch();
  tapKey(KeyCode::rightCommand);
  EXPECT_EQ(toggles, std::vector<std::string>{"primary"});
}

TEST_F(DictationShortcutsTest, HeldLongerThanTheLimitDoesNotToggle) {
  keyboard.setAccessibilityTrusted(true);
  launch();
  // The tap is judged at release, when the time held is known: 0.8 s is past the limit, while 0.3
  // s passes in the test above.
  tapKey(KeyCode::rightCommand, 0.8);
  EXPECT_TRUE(toggles.empty());
  auto rejects = logged("reject");
  ASSERT_EQ(rejects.size(), 1u);
  EXPECT_EQ(rejects[0]->level, DiagnosticLevel::info);
  EXPECT_EQ(rejects[0]->field("reason"), DiagnosticValue::s("held-too-long"));
  // Compared with a tolerance because the held time is a difference of two floating point clock
  // readings.
  EXPECT_NEAR(rejects[0]->field("held_s")->doubleValue(), 0.8, 1e-9);
  EXPECT_EQ(rejects[0]->field("key"), DiagnosticValue::s("right-command"));
}

TEST_F(DictationShortcutsTest, ChordsAndOtherInputAreRejectedAtDebugLevel) {
  keyboard.setAccessibilityTrusted(true);
  launch();
  // The click falls between press and release, so the tap no longer stands alone and its release
  // is rejected as other input.
  keys.press(KeyCode::rightCommand);
  keys.click();
  keys.release(KeyCode::rightCommand);
  // Left Command is already down when the right one is tapped, which makes it a chord. Such
  // rejects are ordinary typing and stay at debug level, unlike held-too-long, which is logged at
  // info.
  keys.press(KeyCode::command);
  tapKey(KeyCode::rightCommand);
  keys.releaseAll();
  EXPECT_TRUE(toggles.empty());
  auto rejects = logged("reject");
  ASSERT_EQ(rejects.size(), 2u);
  EXPECT_EQ(rejects[0]->field("reason"), DiagnosticValue::s("other-input"));
  EXPECT_EQ(rejects[1]->field("reason"), DiagnosticValue::s("modifier-chord"));
  EXPECT_EQ(rejects[1]->level, DiagnosticLevel::debug);
}

TEST_F(DictationShortcutsTest, UntrustedMonitorsMissOtherAppsUntilTheHeartbeatReinstallsThem) {
  // Monitors installed without trust stay deaf to other applications even once trust is granted,
  // so they must be installed anew. Each install logs one monitors line, which is how the test
  // counts them.
  auto& s = launch();
  EXPECT_FALSE(s.keyMonitorTrusted());
  tapKey(KeyCode::rightCommand);
  EXPECT_TRUE(toggles.empty());

  s.repairKeyMonitors();  // still untrusted: nothing to do
  EXPECT_EQ(logged("monitors").size(), 1u);

  keyboard.setAccessibilityTrusted(true);
  s.repairKeyMonitors();
  s.repairKeyMonitors();  // once only
  auto monitors = logged("monitors");
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[1]->field("trusted"), DiagnosticValue::b(true));
  // Still one monitor of each kind: the reinstall removed the old pair. A leftover would hear the
  // same tap a second time.
  EXPECT_EQ(keyboard.globalMonitorCount(), 1u);
  EXPECT_EQ(keyboard.localMonitorCount(), 1u);
  tapKey(KeyCode::rightCommand);
  EXPECT_EQ(toggles.size(), 1u);
}

// --- The toggle command ---------------------------------------------------

// A desktop binding that runs the toggle command while an X window also gets
// the key: a key press and a command press close together are one press, in
// either order; each press pairs once, so a quick double tap is still two.
TEST_F(DictationShortcutsTest, ACommandPressAndAKeyTapCloseTogetherCountOnce) {
  enum class Step { tap, command, wait };
  struct Case {
    const char* name;
    std::vector<std::pair<Step, double>> steps;  // a wait's seconds
    std::vector<std::string> toggles;
  };
  // Taken from the controller so that the case past the window still holds if the constant
  // changes.
  const double window = DictationShortcuts::kCommandPairWindow;
  const std::vector<Case> cases = {
      {"command alone", {{Step::command, 0}}, {"command"}},
      {"two commands", {{Step::command, 0}, {Step::wait, 0.1}, {Step::command, 0}}, {"command", "command"}},
      {"tap then command at once", {{Step::tap, 0}, {Step::command, 0}}, {"primary"}},
      {"tap then command 300 ms later", {{Step::tap, 0}, {Step::wait, 0.3}, {Step::command, 0}}, {"primary"}},
      {"command then tap", {{Step::command, 0}, {Step::wait, 0.05}, {Step::tap, 0}}, {"command"}},
      {"tap then command past the window",
       {{Step::tap, 0}, {Step::wait, window + 0.1}, {Step::command, 0}},
       {"primary", "command"}},
      {"a double tap sent both ways",
       {{Step::tap, 0}, {Step::command, 0}, {Step::wait, 0.05}, {Step::tap, 0}, {Step::command, 0}},
       {"primary", "primary"}},
  };
  // A tap toggles at its release, 0.1 s after the press. In the double tap case the first tap
  // toggles and its command is absorbed, which uses up that pair; the second tap comes 0.15 s
  // later, well within the window, yet still counts and absorbs the second command. The result is
  // two primaries.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toggles.clear();
    lines.clear();
    keyboard.setAccessibilityTrusted(true);
    auto& s = launch();
    for (const auto& [step, seconds] : c.steps) {
      if (step == Step::tap) tapKey(KeyCode::rightCommand);
      if (step == Step::command) s.pressFromCommand();
      if (step == Step::wait) clock.advance(seconds);
    }
    EXPECT_EQ(toggles, c.toggles);
    // Counts accepted presses, whether they came from a key or a command; the absorbed half of a
    // pair adds nothing.
    EXPECT_EQ(s.shortcutTaps(), static_cast<long>(c.toggles.size()));
    // Leaves ten seconds between cases, so no press of one case sits close to a press of the next.
    clock.advance(10);
  }
}

TEST_F(DictationShortcutsTest, ACommandPressWhileRecordingAShortcutIsDropped) {
  auto& s = launch();
  // Recording can start because the fixture allows settings changes by default. From then on a
  // press is dropped with a logged reason and not kept for later.
  s.startShortcutRecording();
  s.pressFromCommand();
  EXPECT_TRUE(toggles.empty());
  const auto rejects = logged("reject");
  ASSERT_EQ(rejects.size(), 1u);
  EXPECT_EQ(rejects[0]->field("reason"), DiagnosticValue::s("recorder-busy"));
}

// --- The backup chord through the desktop's shortcut service ---------------

// Each registration offers the backup chord to the desktop under an id of its
// own, in the XDG trigger syntax.
TEST_F(DictationShortcutsTest, RegistrationOffersTheChosenBackupChordToTheDesktop) {
  struct Case {
    bool alternative;
    DesktopShortcut offered;
  };
  const std::vector<Case> cases = {
      {false, {"backup-space", "Start or stop dictation (backup shortcut)", "CTRL+ALT+space"}},
      {true, {"backup-d", "Start or stop dictation (backup shortcut)", "CTRL+ALT+D"}},
  };
  // The offers are cleared before each launch, so a size of one means one offer for that
  // registration and none left over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered.id);
    prefs.set("alternativeShortcut", c.alternative);
    offers.clear();
    launch();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0], c.offered);
    // The static lookup must give the same id, text and trigger as the offer made during
    // registration, so that either can be used to recognise the binding.
    EXPECT_EQ(DictationShortcuts::desktopShortcutFor(c.alternative), c.offered);
  }
}

// The desktop's press of the backup chord toggles as the backup; when an X
// window also got the chord, the X hot key's press and the desktop's count once,
// in either order; a press of each well apart is two.
TEST_F(DictationShortcutsTest, TheDesktopsBackupPressAndTheHotKeysCloseTogetherCountOnce) {
  enum class Step { hotKey, desktop, wait };
  struct Case {
    const char* name;
    std::vector<std::pair<Step, double>> steps;
    std::vector<std::string> toggles;
    // The absorbed half of each pair is logged as a reject, so this is the number of pairs
    // expected in the case.
    int rejects;
  };
  const double window = DictationShortcuts::kCommandPairWindow;
  const std::vector<Case> cases = {
      {"desktop alone", {{Step::desktop, 0}}, {"desktop"}, 0},
      {"two desktop presses", {{Step::desktop, 0}, {Step::wait, 0.1}, {Step::desktop, 0}}, {"desktop", "desktop"}, 0},
      {"hot key then desktop", {{Step::hotKey, 0}, {Step::wait, 0.2}, {Step::desktop, 0}}, {"hotkey"}, 1},
      {"desktop then hot key", {{Step::desktop, 0}, {Step::wait, 0.2}, {Step::hotKey, 0}}, {"desktop"}, 1},
      {"past the window", {{Step::hotKey, 0}, {Step::wait, window + 0.1}, {Step::desktop, 0}}, {"hotkey", "desktop"}, 0},
      {"start and stop, each sent both ways",
       {{Step::desktop, 0}, {Step::hotKey, 0}, {Step::wait, 2}, {Step::hotKey, 0}, {Step::desktop, 0}},
       {"desktop", "hotkey"},
       2},
  };
  // Pairing works only across the two sources: two desktop presses 0.1 s apart are two toggles
  // with no reject. In the last case the desktop leads the first pair and the hot key the second,
  // 2 s later, so each pair gives one toggle, named after whichever came first, and one reject.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toggles.clear();
    lines.clear();
    auto& s = launch();
    // The backup is a registered hot key, so its chord works with the app inactive and without
    // accessibility trust.
    keyboard.setAppActive(false);
    for (const auto& [step, seconds] : c.steps) {
      if (step == Step::hotKey) chord({KeyCode::control, KeyCode::option}, KeyCode::space);
      if (step == Step::desktop) s.pressBackupFromDesktop();
      if (step == Step::wait) clock.advance(seconds);
    }
    EXPECT_EQ(toggles, c.toggles);
    EXPECT_EQ(logged("reject").size(), static_cast<std::size_t>(c.rejects));
    // The dictation shortcut's own count is not the backup's.
    EXPECT_EQ(s.shortcutTaps(), 0);
    clock.advance(10);
  }
}

TEST_F(DictationShortcutsTest, TheDesktopsBackupPressWhileRecordingAShortcutIsDropped) {
  auto& s = launch();
  s.startShortcutRecording();
  s.pressBackupFromDesktop();
  EXPECT_TRUE(toggles.empty());
  const auto rejects = logged("reject");
  ASSERT_EQ(rejects.size(), 1u);
  EXPECT_EQ(rejects[0]->field("reason"), DiagnosticValue::s("recorder-busy"));
  // The source field tells a dropped desktop press from other presses refused for the same reason.
  EXPECT_EQ(rejects[0]->field("source"), DiagnosticValue::s("desktop"));
}

// --- Hot keys -------------------------------------------------------------

TEST_F(DictationShortcutsTest, PrimaryHotKeyPressesWithinAQuarterSecondCountOnce) {
  auto& s = launch();
  s.setPrimaryShortcut(comboSpec(40, kCommand | kOption), "preset");
  ASSERT_TRUE(s.hasPrimaryHotKey());

  // The second chord comes 0.2 s after the first and is dropped as a repeat. The third comes 0.5 s
  // after the first and 0.3 s after the dropped one, beyond a quarter second on either count, so
  // it toggles.
  chord({KeyCode::command, KeyCode::option}, KeyCode::k);
  clock.advance(0.2);
  chord({KeyCode::command, KeyCode::option}, KeyCode::k);
  EXPECT_EQ(toggles, std::vector<std::string>{"primary"});

  clock.advance(0.3);
  chord({KeyCode::command, KeyCode::option}, KeyCode::k);
  EXPECT_EQ(toggles, (std::vector<std::string>{"primary", "primary"}));
  EXPECT_EQ(s.shortcutTaps(), 2);
  EXPECT_DOUBLE_EQ(s.lastCarbonPrimaryUptime(), clock.now());
}

TEST_F(DictationShortcutsTest, HotKeyPressReachesTheControllerOnlyThroughTheMainLoop) {
  launch();
  keyboard.setAppActive(false);
  keys.press(KeyCode::control);
  keys.press(KeyCode::option);
  // The press is routed to the hot key at once, but the handler only queues the work, so toggles
  // stays empty until the loop is drained.
  EXPECT_EQ(keys.press(KeyCode::space), EventRoute::hotKey);
  EXPECT_TRUE(toggles.empty());
  loop.drain();
  EXPECT_EQ(toggles, std::vector<std::string>{"hotkey"});
  // The backup has no time guard.
  keys.release(KeyCode::space);
  // Control and Option are still down and no time has passed, yet this counts as a second press.
  // The quarter second guard belongs to the primary hot key alone.
  keys.press(KeyCode::space);
  loop.drain();
  EXPECT_EQ(toggles.size(), 2u);
}

TEST_F(DictationShortcutsTest, HandlerWithoutUserDataIsNotHandledAndAMissingIdIsTheBackup) {
  auto& s = launch();
  // The user data pointer is the controller; without one there is nothing to act on, and the
  // handler reports the event as not handled so that it can go elsewhere.
  EXPECT_EQ(DictationShortcuts::hotKeyEventHandler({}, nullptr), CarbonStatus::eventNotHandledErr);
  // An event that carries no hot key id is still handled, and toggles as the backup once the loop
  // runs.
  platform::HotKeyEvent noID;
  EXPECT_EQ(DictationShortcuts::hotKeyEventHandler(noID, &s), CarbonStatus::noErr);
  loop.drain();
  EXPECT_EQ(toggles, std::vector<std::string>{"hotkey"});
}

TEST_F(DictationShortcutsTest, FailedPrimaryRegistrationLeavesTheCombinationToTheMonitors) {
  // Claims the chord set below: 0x900 is Command (0x100) plus Option (0x800) in the hot key mask.
  // The primary registration then fails, and the monitors take over matching the chord, which is
  // why trust is granted as well.
  keyboard.claimSystemHotKey(40, 0x900);
  keyboard.setAccessibilityTrusted(true);
  auto& s = launch();
  s.setPrimaryShortcut(comboSpec(40, kCommand | kOption), "preset");
  EXPECT_FALSE(s.hasPrimaryHotKey());
  auto primary = logged("register-primary");
  ASSERT_FALSE(primary.empty());
  EXPECT_EQ(primary.back()->level, DiagnosticLevel::warn);
  EXPECT_EQ(primary.back()->field("status"), DiagnosticValue::i(CarbonStatus::eventHotKeyExistsErr));

  chord({KeyCode::command, KeyCode::option}, KeyCode::k);
  EXPECT_EQ(toggles, std::vector<std::string>{"primary"});
  // The right key with Option missing must not match, so the toggle count stays at one and the
  // reject names the modifiers.
  chord({KeyCode::command}, KeyCode::k);
  EXPECT_EQ(toggles.size(), 1u);
  EXPECT_EQ(logged("reject").back()->field("reason"), DiagnosticValue::s("modifier-mismatch"));
}

TEST_F(DictationShortcutsTest, RegisteredCombinationIsLeftToItsHotKey) {
  auto& s = launch();
  s.setPrimaryShortcut(comboSpec(40, kCommand | kOption), "preset");
  const long before = s.shortcutFlagsEvents();
  // The monitor path hands the controller a combination that its hot key already covers. It has to
  // return before counting or toggling, or one press would be handled twice.
  s.handlePrimaryShortcutEvent(10, 40, kCommand | kOption, false);
  EXPECT_EQ(s.shortcutFlagsEvents(), before);
  EXPECT_TRUE(toggles.empty());
}

// --- Escape -----------------------------------------------------------------

TEST_F(DictationShortcutsTest, EscapeCancelsARecordingTakeOrAHeldResultOnly) {
  keyboard.setAccessibilityTrusted(true);
  auto& s = launch();
  // No take is being recorded and no result is held, so Escape has nothing to cancel.
  keys.tap(KeyCode::escape);
  EXPECT_EQ(cancels, 0);

  recording = true;
  // Right Command is down and the matcher is waiting for its release. Escape cancels the take and
  // disarms the matcher too, so letting go of the key later does not toggle; the empty toggles at
  // the end confirm it.
  keys.press(KeyCode::rightCommand);
  EXPECT_TRUE(s.matcher().armed);
  keys.tap(KeyCode::escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(s.matcher().armed);
  auto escape = logged("escape");
  ASSERT_EQ(escape.size(), 1u);
  EXPECT_EQ(escape[0]->field("id"), DiagnosticValue::s("1a2b3c4d"));
  keys.releaseAll();

  recording = false;
  // A held result is enough by itself for Escape to cancel, with no recording running.
  askHeld = true;
  keys.tap(KeyCode::escape);
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(toggles.empty());
}

// --- Recorder -----------------------------------------------------------------

TEST_F(DictationShortcutsTest, RecorderSilencesHotKeysAndSwallowsKeyDownsInOurWindow) {
  keyboard.setAppActive(true);
  keyboard.setAccessibilityTrusted(true);
  auto& s = launch();
  s.startShortcutRecording();
  EXPECT_TRUE(s.recorderBusy());
  // Both hot keys are released while recording, since a registered chord would go to its hot key
  // and never reach the recorder.
  EXPECT_TRUE(keyboard.registeredHotKeys().empty());
  EXPECT_EQ(logged("record-start").size(), 1u);

  // The backup is no hot key now: its key-down is only a candidate, swallowed.
  keys.press(KeyCode::control);
  keys.press(KeyCode::option);
  EXPECT_EQ(keys.press(KeyCode::space), EventRoute::swallowed);
  keys.releaseAll();
  EXPECT_EQ(logged("refused").back()->field("reason"), DiagnosticValue::s("other"));
  // A refused key is swallowed as well, so trying out a shortcut does not type into the app's own
  // window. The latest refused line gives the reason.
  EXPECT_EQ(keys.press(KeyCode::a), EventRoute::swallowed);
  keys.releaseAll();
  EXPECT_EQ(logged("refused").back()->field("reason"), DiagnosticValue::s("typing-key"));
  keys.press(KeyCode::command);
  EXPECT_EQ(keys.press(KeyCode::space), EventRoute::swallowed);
  keys.releaseAll();
  EXPECT_EQ(logged("refused").back()->field("reason"), DiagnosticValue::s("system-shortcut"));
  // Flag changes pass through.
  EXPECT_EQ(keys.press(KeyCode::shift), EventRoute::ourApp);
  keys.releaseAll();

  // A primary press that slipped through is dropped while busy, and nothing toggles.
  DictationShortcuts::hotKeyEventHandler({platform::kEventClassKeyboard, platform::kEventHotKeyPressed,
                                          platform::HotKeyID{DictationShortcuts::kSignature, 2}, 0},
                                         &s);
  loop.drain();
  keyboard.setAppActive(false);
  tapKey(KeyCode::rightCommand);
  EXPECT_TRUE(toggles.empty());
  EXPECT_EQ(s.shortcutTaps(), 0);
}

// On an X desktop every key arrives raw, as another application's (ours is
// never the active one there): the recorder hears those keys too.
TEST_F(DictationShortcutsTest, TheRecorderHearsKeysThatArriveAsAnotherApplicationsAndEscapeCancels) {
  keyboard.setAppActive(false);
  keyboard.setAccessibilityTrusted(true);
  auto& s = launch();
  s.startShortcutRecording();
  tapKey(KeyCode::rightOption);
  EXPECT_EQ(s.recorder().captured(), tap(KeyCode::rightOption)) << "a modifier tap";
  // A captured shortcut stays fixed until recording is started again, so each new attempt needs
  // this call first.
  s.recordShortcutAgain();
  tapKey(KeyCode::f5);
  EXPECT_EQ(s.recorder().captured(), comboSpec(96, 0)) << "a key";
  s.recordShortcutAgain();
  chord({KeyCode::control, KeyCode::option}, KeyCode::f5);
  EXPECT_EQ(s.recorder().captured(), comboSpec(96, kControl | kOption)) << "a chord";
  // Escape is never taken as the shortcut: even with a chord captured, it ends the recording as
  // cancelled.
  keys.tap(KeyCode::escape);
  loop.drain();
  EXPECT_FALSE(s.recorderBusy());
  ASSERT_EQ(logged("record-end").size(), 1u);
  EXPECT_EQ(logged("record-end")[0]->field("result"), DiagnosticValue::s("cancelled"));
  EXPECT_TRUE(toggles.empty());
}

TEST_F(DictationShortcutsTest, RecordedKeyIsUsedStoredAndRegistered) {
  keyboard.setAppActive(true);
  auto& s = launch();
  s.startShortcutRecording();
  keys.tap(platform::KeyCode::f5);
  ASSERT_EQ(s.recorder().captured(), comboSpec(96, 0));
  EXPECT_EQ(logged("captured")[0]->field("kind"), DiagnosticValue::s("key"));
  keys.tap(KeyCode::a);  // changes nothing once captured
  EXPECT_EQ(s.recorder().captured(), comboSpec(96, 0));

  // Ends the recording before the new shortcut goes live. The text is stored, both hot keys are
  // registered again, and the change is reported once, through the log, the hook and the status.
  s.useRecordedShortcut();
  EXPECT_FALSE(s.recorderBusy());
  EXPECT_EQ(logged("record-end")[0]->field("result"), DiagnosticValue::s("used"));
  EXPECT_EQ(stored("dictationShortcut"), comboSpec(96, 0).json());
  EXPECT_FALSE(prefs.contains("primaryShortcut"));
  EXPECT_EQ(s.primaryShortcut(), comboSpec(96, 0));
  EXPECT_TRUE(s.hasPrimaryHotKey());
  EXPECT_TRUE(s.hasBackupHotKey());
  EXPECT_EQ(logged("changed")[0]->field("via"), DiagnosticValue::s("recorder"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(statuses.back().headline, "Shortcut changed");
  EXPECT_EQ(statuses.back().hint, "Press F5 to dictate");
}

TEST_F(DictationShortcutsTest, EscapeAfterACaptureCancelsAndRestoresTheOldHotKeys) {
  keyboard.setAppActive(true);
  auto& s = launch();
  s.startShortcutRecording();
  keys.tap(platform::KeyCode::f5);
  // Throws the captured F5 away: nothing is stored, the old tap stays in force, and the backup is
  // the one hot key registered again. The recorder consumes this Escape, so no take is cancelled.
  keys.tap(KeyCode::escape);
  EXPECT_FALSE(s.recorderBusy());
  EXPECT_EQ(logged("record-end")[0]->field("result"), DiagnosticValue::s("cancelled"));
  EXPECT_EQ(s.primaryShortcut(), tap(54));
  EXPECT_FALSE(prefs.contains("dictationShortcut"));
  EXPECT_EQ(keyboard.registeredHotKeys().size(), 1u);
  EXPECT_EQ(cancels, 0);
}

TEST_F(DictationShortcutsTest, RecorderStartsOnlyWhenSettingsMayChangeOrInPreview) {
  settingsMayChange = false;
  auto& s = launch();
  s.startShortcutRecording();
  EXPECT_FALSE(s.recorderBusy());

  // Replaces the first controller, so s must not be used from here on. Settings changes are still
  // forbidden, which shows that preview may record regardless of the gate.
  auto& preview = make(true);
  preview.startShortcutRecording();
  EXPECT_TRUE(preview.recorderBusy());
  // Events are fed straight to the recorder because a controller fresh from make has no monitors
  // to deliver them.
  preview.recordShortcutEvent(press(61));
  preview.recordShortcutEvent(release(61));
  preview.recordShortcutAgain();
  EXPECT_TRUE(preview.recorder().isListening());
  preview.cancelShortcutRecording();
  EXPECT_FALSE(preview.recorderBusy());
  // Ending a recording normally brings the hot keys back; in preview it must leave the keyboard
  // untouched.
  EXPECT_TRUE(keyboard.registeredHotKeys().empty());
}

TEST_F(DictationShortcutsTest, RecordingTheRightCommandPresetWritesTheLegacyKeyToo) {
  auto& s = launch();
  // Starts from a combination, so going back to right Command is a real change and there is a
  // primary hot key to give up.
  s.setPrimaryShortcut(comboSpec(40, kCommand | kOption), "preset");
  s.startShortcutRecording();
  s.recordShortcutEvent(press(54));
  s.recordShortcutEvent(release(54));
  s.useRecordedShortcut();
  // Right Command also has a name under the legacy key, so both keys are written and agree with
  // each other.
  EXPECT_EQ(stored("primaryShortcut"), std::string("right-command"));
  EXPECT_EQ(stored("dictationShortcut"), tap(54).json());
  EXPECT_FALSE(s.hasPrimaryHotKey());
}

// --- Stored shortcut --------------------------------------------------------

TEST_F(DictationShortcutsTest, SettingACombinationStoresItAndLogsIt) {
  auto& s = launch();
  // A legacy value is planted so that its removal can be seen. A combination has no legacy name,
  // and an old preset left there would contradict the new shortcut.
  prefs.set("primaryShortcut", "right-option");
  s.setPrimaryShortcut(comboSpec(40, kCommand | kOption), "preset");
  // The stored mask uses event flags: 1572864 is 1048576 for Command plus 524288 for Option.
  EXPECT_EQ(stored("dictationShortcut"), std::string(R"({"keyCode":40,"kind":"combo","modifiers":1572864})"));
  EXPECT_FALSE(prefs.contains("primaryShortcut"));
  EXPECT_TRUE(s.shortcutChangedShown());
  auto change = logged("change");
  ASSERT_EQ(change.size(), 1u);
  EXPECT_EQ(change[0]->component, "settings");
  EXPECT_EQ(change[0]->field("key"), DiagnosticValue::s("primaryShortcut"));
  EXPECT_EQ(change[0]->field("value"), DiagnosticValue::s("custom-combo"));
  auto changed = logged("changed");
  ASSERT_EQ(changed.size(), 1u);
  // The log holds 2 here, not the stored mask, and the key field says just "combo", so K itself
  // does not appear in this line.
  EXPECT_EQ(changed[0]->field("modifiers"), DiagnosticValue::i(2));
  EXPECT_EQ(changed[0]->field("key"), DiagnosticValue::s("combo"));
  EXPECT_EQ(changed[0]->field("kind"), DiagnosticValue::s("combo"));
  EXPECT_EQ(statuses.back(),
            (ShortcutStatus{"Shortcut changed", "Press Alt+Super+K to dictate", ShortcutStatus::Tone::ready, false}));
  EXPECT_GE(rowSyncs, 1);
}

TEST_F(DictationShortcutsTest, RefusedSpecIsDroppedSilently) {
  auto& s = launch();
  // Launching has already logged lines, so the count is compared before and after. Command+Space
  // is reserved by the system and a bare A is a typing key; both are refused with no log line,
  // stored value or status.
  const auto before = lines.size();
  s.setPrimaryShortcut(comboSpec(49, kCommand), "preset");
  s.setPrimaryShortcut(comboSpec(0, 0), "recorder");
  EXPECT_EQ(lines.size(), before);
  EXPECT_FALSE(prefs.contains("dictationShortcut"));
  EXPECT_FALSE(s.shortcutChangedShown());
}

// One starting state of the two preference keys and what reading the shortcut must make of it. A
// nullopt in stored or legacy leaves that key unset, and a nullopt invalidReason means no warning
// may be logged.
struct StoredRow {
  const char* what;
  std::optional<platform::Json> stored;
  std::optional<platform::Json> legacy;
  ShortcutSpec expected;
  std::optional<std::string> storedAfter;  // nullopt: absent
  std::optional<std::string> invalidReason;
};

TEST_F(DictationShortcutsTest, StoredShortcutResolvesWithFallbackAndLogsWhatItRefused) {
  const std::string letterA = comboSpec(0, 0).json();
  // Text that can't be parsed is "unreadable"; a well-formed shortcut the rules forbid is
  // "refused". In both cases the legacy preset is tried next, then right Command. A usable legacy
  // preset is written to the new key, as when letter A gives way to right-control and 62 is
  // stored. The plain default is not written, so bad text stays where it was.
  const std::vector<StoredRow> rows = {
      {"nothing at all", std::nullopt, std::nullopt, tap(54), std::nullopt, std::nullopt},
      {"legacy right option migrates", std::nullopt, platform::Json("right-option"), tap(61), tap(61).json(),
       std::nullopt},
      {"legacy text unknown", std::nullopt, platform::Json("middle-command"), tap(54), std::nullopt, std::nullopt},
      {"legacy not a string", std::nullopt, platform::Json(3), tap(54), std::nullopt, std::nullopt},
      {"letter A replaced by the legacy preset", platform::Json(letterA), platform::Json("right-control"), tap(62),
       tap(62).json(), "refused"},
      {"bad JSON", platform::Json("{\"keyCode\":"), std::nullopt, tap(54), "{\"keyCode\":", "unreadable"},
      {"unknown kind", platform::Json(R"({"keyCode":54,"kind":"hold","modifiers":1048576})"), std::nullopt,
       tap(54), R"({"keyCode":54,"kind":"hold","modifiers":1048576})", "unreadable"},
      {"reserved system combination", platform::Json(comboSpec(49, kCommand).json()), std::nullopt, tap(54),
       comboSpec(49, kCommand).json(), "refused"},
      {"stored not a string", platform::Json::object(), std::nullopt, tap(54), std::nullopt, std::nullopt},
      {"side null", platform::Json(R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"side":null})"),
       std::nullopt, ShortcutSpec{ShortcutSpec::Kind::modifierTap, 54, kCommand, std::nullopt},
       R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"side":null})", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    prefs.wipe();
    lines.clear();
    if (row.stored) prefs.set("dictationShortcut", *row.stored);
    if (row.legacy) prefs.set("primaryShortcut", *row.legacy);
    // Uses make and not launch, because reading the shortcut is enough to resolve it, and
    // registration would add log lines of its own.
    auto& s = make();
    EXPECT_EQ(s.primaryShortcut(), row.expected);
    // The second read must come from the cache: resolving again would log stored-invalid twice and
    // break the count checked below.
    EXPECT_EQ(s.primaryShortcut(), row.expected);  // cached
    EXPECT_EQ(stored("dictationShortcut"), row.storedAfter);
    auto invalid = logged("stored-invalid");
    ASSERT_EQ(invalid.size(), row.invalidReason ? 1u : 0u);
    if (row.invalidReason) {
      EXPECT_EQ(invalid[0]->level, DiagnosticLevel::warn);
      EXPECT_EQ(invalid[0]->field("reason"), DiagnosticValue::s(*row.invalidReason));
    }
    if (row.legacy && row.legacy->is_string()) {
      // Migration copies the legacy value and leaves the old key as it was; only setting a new
      // shortcut rewrites or removes it.
      EXPECT_EQ(prefs.object("primaryShortcut"), row.legacy);
    }
  }
}

TEST_F(DictationShortcutsTest, CacheFollowsEveryChangeOfEitherKey) {
  auto& s = make();
  EXPECT_EQ(s.primaryShortcut(), tap(54));
  // Writes behind the controller's back after it has cached a value, so the next read has to
  // notice the change by itself.
  prefs.set("dictationShortcut", comboSpec(2, kShift | kCommand).json());
  EXPECT_EQ(s.primaryShortcut(), comboSpec(2, kShift | kCommand));
  // With the new key gone, the shortcut can be resolved only from the legacy one, and that read
  // migrates it just as a first read would.
  prefs.remove("dictationShortcut");
  prefs.set("primaryShortcut", "right-control");
  EXPECT_EQ(s.primaryShortcut(), tap(62));
  EXPECT_EQ(stored("dictationShortcut"), tap(62).json());
}

// --- Lifetime -------------------------------------------------------------

TEST_F(DictationShortcutsTest, DestroyingLeavesNothingRegisteredAndIgnoresQueuedPresses) {
  launch();
  keys.press(KeyCode::control);
  keys.press(KeyCode::option);
  keys.press(KeyCode::space);
  // The Space press has queued work in the loop that has not run yet. Draining after the
  // controller is destroyed must neither toggle nor touch the dead object.
  shortcuts.reset();
  loop.drain();
  EXPECT_TRUE(toggles.empty());
  // The destructor gives back the hot keys and both monitors, so the keyboard keeps no callback
  // into a destroyed controller.
  EXPECT_TRUE(keyboard.registeredHotKeys().empty());
  EXPECT_EQ(keyboard.globalMonitorCount(), 0u);
  EXPECT_EQ(keyboard.localMonitorCount(), 0u);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// The settings window's preset pick and backup switch.
TEST_F(DictationShortcutsTest, SettingsActionsRespectTheGateTheRecorderAndPreview) {
  auto& s = launch();
  ShortcutSettingsActions::Hooks hooks;
  hooks.canChangeSettings = [this] { return settingsMayChange; };
  hooks.log = [this](DiagnosticLevel level, std::string_view component, std::string_view event,
                     const DiagnosticFields& fields) {
    lines.push_back({level, std::string(component), std::string(event), fields});
  };
  ShortcutSettingsActions actions(s, prefs, hooks);
  actions.chooseCommonShortcut(std::string("right-option"));
  EXPECT_EQ(s.primaryShortcut(), ShortcutSpec::rightOption);
  EXPECT_TRUE(s.shortcutChangedShown());
  // Neither an unknown preset name nor an empty choice may disturb the shortcut already set.
  for (const auto& raw : {std::optional<std::string>("left-option"), std::optional<std::string>()}) {
    actions.chooseCommonShortcut(raw);
    EXPECT_EQ(s.primaryShortcut(), ShortcutSpec::rightOption);
  }
  // The gate stops both actions: the pick changes nothing and the switch does not even create its
  // key.
  settingsMayChange = false;
  actions.chooseCommonShortcut(std::string("right-control"));
  actions.switchShortcut();
  EXPECT_EQ(s.primaryShortcut(), ShortcutSpec::rightOption);
  EXPECT_FALSE(prefs.contains(DictationShortcuts::kAlternativeKey));
  settingsMayChange = true;
  // The gate is open again, so it is the busy recorder alone that blocks this pick. Recording has
  // to be cancelled before the backup switch can be tried.
  s.startShortcutRecording();
  actions.chooseCommonShortcut(std::string("right-control"));
  EXPECT_EQ(s.primaryShortcut(), ShortcutSpec::rightOption);
  s.cancelShortcutRecording();
  actions.switchShortcut();
  EXPECT_EQ(prefs.storedBool(DictationShortcuts::kAlternativeKey), true);
  EXPECT_EQ(s.backupName(), "Ctrl+Alt+D");
  // Changes the local hooks for a second object built on the same controller and preferences. In
  // preview the switch leaves the stored choice at true, as the call before set it.
  hooks.previewOnly = true;
  ShortcutSettingsActions preview(s, prefs, hooks);
  preview.switchShortcut();
  EXPECT_EQ(prefs.storedBool(DictationShortcuts::kAlternativeKey), true);
}

}  // namespace
}  // namespace tavrin
