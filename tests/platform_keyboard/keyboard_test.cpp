/*
 * Drives a simulated keyboard and checks where each event goes. VirtualKeyboard tracks the held
 * keys and turns presses into events, which Keyboard routes: a matching hot key consumes its key
 * first. Other events pass through the local monitors to our app's sink while the app is active,
 * or to the global monitors and the other app's sink while it is not. The route returned by a
 * press tells which way was taken, and a manual clock makes timestamps exact.
 */
#include "platform/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/keyboard/virtual_keyboard.h"

namespace tavrin::platform {
namespace {

constexpr std::uint32_t kCmdOpt = CarbonModifier::cmdKey | CarbonModifier::optionKey;
// Key-up is left out, so a tap counts once for a monitor with this mask but twice for the app
// sinks.
constexpr EventMask kAllMonitored = eventMaskFor(EventType::leftMouseDown) | eventMaskFor(EventType::rightMouseDown) |
                                    eventMaskFor(EventType::keyDown) | eventMaskFor(EventType::flagsChanged);

// Records what reaches each app and each hot key event, so tests can compare counts and contents
// after every press.
class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() : keyboard(clock), keys(keyboard) {
    keyboard.setAppSink([this](const KeyEvent& e) { ourApp.push_back(e); });
    keyboard.setOtherAppSink([this](const KeyEvent& e) { otherApp.push_back(e); });
    // Takes both hot key kinds and answers noErr, which ends the dispatch; a handler that a test
    // installs later is not reached.
    keyboard.installEventHandler({{kEventClassKeyboard, kEventHotKeyPressed}, {kEventClassKeyboard, kEventHotKeyReleased}},
                                 [this](const HotKeyEvent& e) {
                                   hotKeyEvents.push_back(e);
                                   return CarbonStatus::noErr;
                                 });
  }

  // The order of these three matters: the keyboard is built on the clock and the virtual keys on
  // the keyboard.
  ManualClock clock{500.0};
  Keyboard keyboard;
  VirtualKeyboard keys;
  std::vector<KeyEvent> ourApp, otherApp;
  std::vector<HotKeyEvent> hotKeyEvents;
};

TEST_F(KeyboardTest, RegistrationStatusCodes) {
  struct Row {
    const char* what;
    std::uint32_t keyCode, modifiers;
    OSStatus status;
  };
  keyboard.claimSystemHotKey(49, CarbonModifier::cmdKey);
  ASSERT_EQ(keyboard.registerEventHotKey(40, kCmdOpt, {1, 2}).status, CarbonStatus::noErr);
  // The rows run in order on one keyboard, so a row that succeeds stays registered for those after
  // it.
  const std::vector<Row> rows = {
      {"taken by us", 40, kCmdOpt, CarbonStatus::eventHotKeyExistsErr},
      {"taken by us, Caps Lock ignored", 40, kCmdOpt | CarbonModifier::alphaLock, CarbonStatus::eventHotKeyExistsErr},
      {"taken by the system", 49, CarbonModifier::cmdKey, CarbonStatus::eventHotKeyExistsErr},
      {"key code out of range", 128, 0, CarbonStatus::paramErr},
      {"unknown modifier bits", 2, 0x1, CarbonStatus::paramErr},
      {"free combination", 2, CarbonModifier::controlKey | CarbonModifier::optionKey, CarbonStatus::noErr},
      {"same key, other modifiers", 40, CarbonModifier::cmdKey, CarbonStatus::noErr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The last two rows both succeed with the id {1, 1}: what must be unique is the key with its
    // modifiers, not the id.
    auto result = keyboard.registerEventHotKey(row.keyCode, row.modifiers, {1, 1});
    EXPECT_EQ(result.status, row.status);
    // A ref is nonzero exactly when the registration succeeded.
    EXPECT_EQ(result.ref != 0, row.status == CarbonStatus::noErr);
  }
  // The first registration and the last two rows make three; refused rows leave nothing behind.
  EXPECT_EQ(keyboard.registeredHotKeys().size(), 3u);
  EXPECT_EQ(keyboard.unregisterEventHotKey(9999), CarbonStatus::eventHotKeyInvalidErr);
  // Once the system gives the combination up, the registration refused above goes through.
  keyboard.releaseSystemHotKey(49, CarbonModifier::cmdKey);
  EXPECT_EQ(keyboard.registerEventHotKey(49, CarbonModifier::cmdKey, {1, 3}).status, CarbonStatus::noErr);
}

TEST_F(KeyboardTest, HotKeyConsumesItsKeyAndReportsPressAndRelease) {
  auto reg = keyboard.registerEventHotKey(40, kCmdOpt, {fourCharCode("VEMO"), 2});
  // The app is active, so a K that the hot key let through would show up in ourApp and in the
  // monitor.
  keyboard.setAppActive(true);
  int localCalls = 0;
  keyboard.addLocalMonitor(kAllMonitored, [&](const KeyEvent& e) -> std::optional<KeyEvent> {
    ++localCalls;
    return e;
  });

  keys.press(KeyCode::command);
  keys.press(KeyCode::option);
  EXPECT_EQ(keys.press(KeyCode::k), EventRoute::hotKey);
  EXPECT_EQ(keys.press(KeyCode::k), EventRoute::hotKey);  // auto-repeat: consumed, no second press
  EXPECT_EQ(keys.release(KeyCode::k), EventRoute::hotKey);
  keys.releaseAll();

  // Three K events give two hot key events, as the repeat is consumed without a report.
  ASSERT_EQ(hotKeyEvents.size(), 2u);
  EXPECT_EQ(hotKeyEvents[0].eventKind, kEventHotKeyPressed);
  EXPECT_EQ(hotKeyEvents[0].hotKeyID, (HotKeyID{fourCharCode("VEMO"), 2}));
  // The clock was never advanced, so the press carries its starting time.
  EXPECT_DOUBLE_EQ(hotKeyEvents[0].timestamp, 500.0);
  EXPECT_EQ(hotKeyEvents[1].eventKind, kEventHotKeyReleased);
  // Only the four modifier changes reached the app and its monitor.
  EXPECT_EQ(localCalls, 4);
  EXPECT_EQ(ourApp.size(), 4u);

  // Other modifiers: not the hot key.
  keys.press(KeyCode::command);
  // Command alone does not match Command with Option: the modifiers must agree exactly.
  EXPECT_EQ(keys.press(KeyCode::k), EventRoute::ourApp);
  keys.releaseAll();

  EXPECT_EQ(keyboard.unregisterEventHotKey(reg.ref), CarbonStatus::noErr);
  keys.press(KeyCode::command);
  keys.press(KeyCode::option);
  // The chord that was consumed before now reaches the app, since its hot key is gone.
  EXPECT_EQ(keys.press(KeyCode::k), EventRoute::ourApp);
}

TEST_F(KeyboardTest, HandlersSeeOnlyTheKindsTheyAskedForAndStopAtTheFirstThatHandles) {
  std::vector<std::string> calls;
  keyboard.installEventHandler({{kEventClassKeyboard, kEventHotKeyPressed}}, [&](const HotKeyEvent&) {
    calls.push_back("pressed-only");
    return CarbonStatus::eventNotHandledErr;
  });
  const auto ref = keyboard.installEventHandler({{kEventClassKeyboard, kEventHotKeyReleased}}, [&](const HotKeyEvent&) {
    calls.push_back("released-only");
    return CarbonStatus::noErr;
  });
  // Registered without modifiers, so a bare F5 sets it off.
  keyboard.registerEventHotKey(96, 0, {0, 7});
  keys.tap(KeyCode::f5);
  // The fixture's handler (installed first) takes both events: later ones never run.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(hotKeyEvents.size(), 2u);
  EXPECT_EQ(keyboard.removeEventHandler(ref), CarbonStatus::noErr);
  // A ref is good for one removal; the second is answered with an error.
  EXPECT_EQ(keyboard.removeEventHandler(ref), CarbonStatus::paramErr);
}

TEST_F(KeyboardTest, GlobalMonitorsSeeOtherAppsKeysOnlyWhenTrusted) {
  std::vector<KeyEvent> seen;
  const auto token = keyboard.addGlobalMonitor(kAllMonitored, [&](const KeyEvent& e) { seen.push_back(e); });
  keyboard.setAppActive(false);

  // The key still reaches the other app without trust; only the monitor is kept from seeing it.
  EXPECT_EQ(keys.press(KeyCode::rightCommand), EventRoute::otherApp);
  EXPECT_EQ(keys.click(), EventRoute::otherApp);
  ASSERT_EQ(seen.size(), 1u);  // the click only
  EXPECT_EQ(seen[0].type(), EventType::leftMouseDown);

  // Trust counts from the next event on for the monitor already installed, which need not be added
  // again.
  keyboard.setAccessibilityTrusted(true);
  keys.release(KeyCode::rightCommand);
  keys.tap(KeyCode::a);  // key-up is not in the mask
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].type(), EventType::flagsChanged);
  EXPECT_EQ(seen[2].type(), EventType::keyDown);
  // The sink got everything, trusted or not: the Command press, the click, the Command release,
  // and both halves of the tap.
  EXPECT_EQ(otherApp.size(), 5u);

  // Our own app's events never reach global monitors.
  keyboard.setAppActive(true);
  keys.tap(KeyCode::a);
  EXPECT_EQ(seen.size(), 3u);

  keyboard.removeMonitor(token);
  // Removing a token twice does no harm, so owners need not track whether it is already gone.
  keyboard.removeMonitor(token);
  EXPECT_EQ(keyboard.globalMonitorCount(), 0u);
}

TEST_F(KeyboardTest, LocalMonitorsChainReplaceAndSwallow) {
  keyboard.setAppActive(true);
  std::vector<std::uint16_t> secondSaw;
  // A monitor may return another event in place of the one it got, here S for A, or nothing to
  // swallow it, here Q.
  keyboard.addLocalMonitor(eventMaskFor(EventType::keyDown), [](const KeyEvent& e) -> std::optional<KeyEvent> {
    if (e.keyCode() == KeyCode::a) return KeyEvent::keyDown(KeyCode::s, e.modifierFlags(), false, e.timestamp());
    if (e.keyCode() == KeyCode::q) return std::nullopt;
    return e;
  });
  keyboard.addLocalMonitor(eventMaskFor(EventType::keyDown), [&](const KeyEvent& e) -> std::optional<KeyEvent> {
    secondSaw.push_back(e.keyCode());
    return e;
  });
  EXPECT_EQ(keys.press(KeyCode::a), EventRoute::ourApp);
  EXPECT_EQ(keys.press(KeyCode::q), EventRoute::swallowed);
  // Monitors run in the order they were added, each given the previous one's result: the second
  // sees S, never A, and nothing of the swallowed Q.
  EXPECT_EQ(secondSaw, std::vector<std::uint16_t>{KeyCode::s});
  ASSERT_EQ(ourApp.size(), 1u);
  EXPECT_EQ(ourApp[0].keyCode(), KeyCode::s);
}

TEST_F(KeyboardTest, MonitorRemovedDuringADispatchIsNotCalledAgain) {
  keyboard.setAppActive(true);
  // Declared ahead of the first monitor, which captures it by reference, and filled in before any
  // key is pressed.
  MonitorToken second = 0;
  int secondCalls = 0;
  keyboard.addLocalMonitor(kAllMonitored, [&](const KeyEvent& e) -> std::optional<KeyEvent> {
    keyboard.removeMonitor(second);
    return e;
  });
  second = keyboard.addLocalMonitor(kAllMonitored, [&](const KeyEvent& e) -> std::optional<KeyEvent> {
    ++secondCalls;
    return e;
  });
  keys.tap(KeyCode::a);
  // The removal happens while the key-down is being dispatched, and the second monitor misses even
  // that event.
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(keyboard.localMonitorCount(), 1u);
}

TEST_F(KeyboardTest, EventsCarryTheFlagWordAndTheClock) {
  keyboard.setAppActive(true);
  keys.press(KeyCode::rightCommand);
  // The flag word holds a general Command bit and a bit for the side that is down.
  EXPECT_EQ(keys.flags(), ModifierFlag::command | DeviceModifier::rightCommand);
  keys.press(KeyCode::command);
  EXPECT_EQ(keys.flags(), ModifierFlag::command | DeviceModifier::rightCommand | DeviceModifier::leftCommand);
  keys.release(KeyCode::rightCommand);
  // The general bit stays because the left Command is still held; only the right side's bit goes.
  EXPECT_EQ(ourApp.back().modifierFlags(), ModifierFlag::command | DeviceModifier::leftCommand);
  keys.releaseAll();
  keys.press(KeyCode::function);
  EXPECT_EQ(keys.flags(), ModifierFlag::function);
  keys.release(KeyCode::function);
  // Caps Lock changes state on each press: the first turns the flag on and the second turns it
  // off, with no release between.
  keys.press(KeyCode::capsLock);
  EXPECT_EQ(ourApp.back().modifierFlags(), ModifierFlag::capsLock);
  keys.press(KeyCode::capsLock);
  EXPECT_EQ(ourApp.back().modifierFlags(), 0u);
  // A key that is not held has nothing to release, so no route comes back.
  EXPECT_FALSE(keys.release(KeyCode::a));

  clock.advance(2.5);
  keys.press(KeyCode::a);
  EXPECT_DOUBLE_EQ(ourApp.back().timestamp(), 502.5);
  EXPECT_FALSE(ourApp.back().isARepeat());
  // Pressing a key that is still down is what makes a repeat.
  keys.press(KeyCode::a);
  EXPECT_TRUE(ourApp.back().isARepeat());
  // A ready-made event keeps its own time, 7.0, although the clock stands at 502.5.
  keyboard.post(KeyEvent::keyDown(KeyCode::d, 0, false, 7.0));
  EXPECT_DOUBLE_EQ(ourApp.back().timestamp(), 7.0);
}

TEST(KeyEvent, MouseEventsHaveNoKeyCodeOrRepeat) {
  const auto click = KeyEvent::mouse(EventType::rightMouseDown, 0);
  EXPECT_FALSE(click.hasKeyCode());
  EXPECT_THROW((void)click.keyCode(), std::logic_error);
  EXPECT_THROW((void)click.isARepeat(), std::logic_error);
  // A modifier change is made with a key code but still has no repeat state to ask for.
  EXPECT_THROW((void)KeyEvent::flagsChanged(54, 0).isARepeat(), std::logic_error);
  // The mouse factory refuses a keyboard type instead of making an event without a key code.
  EXPECT_THROW(KeyEvent::mouse(EventType::keyDown, 0), std::invalid_argument);
  EXPECT_EQ(KeyEvent::keyUp(3, 0).typeNumber(), 11);
  // Command 0x100, Shift 0x200, Option 0x800 and Control 0x1000 add up to 0x1B00; Caps Lock,
  // Function and the extra bit add nothing.
  EXPECT_EQ(carbonModifiersOf(ModifierFlag::command | ModifierFlag::shift | ModifierFlag::option |
                              ModifierFlag::control | ModifierFlag::capsLock | ModifierFlag::function | 0x10),
            0x1B00u);
}

}  // namespace
}  // namespace tavrin::platform
