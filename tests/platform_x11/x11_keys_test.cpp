/*
 * Tests the keyboard's two directions on a real X server: raw key events that X11KeyMonitor turns
 * into the platform's KeyEvents, and the paste chords that X11PasteKeystroke types into the front
 * window. Keys of the person are faked through XTest on a connection of their own, and the monitor
 * sees them once it is pumped. Hot keys are checked from outside, by letting another client try to
 * grab the same combination. The last test joins both directions: the keystroke tells the monitor
 * which keys are its own, so that they do not reach the keyboard's listeners.
 */
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <poll.h>

#include "platform/keyboard/keyboard.h"
#include "platform/x11/key_symbols.h"
#include "platform/x11/x11_key_monitor.h"
#include "platform/x11/x11_paste_keystroke.h"
#include "platform_x11/xvfb_server.h"

namespace tavrin::platform::x11 {
namespace {

using testing::XvfbServer;

class X11KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty());
    monitored_ = std::move(*XDisplay::open(xvfb_.display()));
    typist_ = std::move(*XDisplay::open(xvfb_.display()));
  }

  // What a person does on the keyboard, through XTest.
  void type(KeySym symbol, bool down) {
    const auto code = KeySymbols::keycodeOf(typist_->get(), symbol);
    // A failed ASSERT leaves this helper only; the test that called it goes on without the key.
    ASSERT_TRUE(code);
    XTestFakeKeyEvent(typist_->get(), *code, down ? True : False, CurrentTime);
    XSync(typist_->get(), False);
  }

  // Runs for the whole time given, even when events arrive early, so that surplus events are
  // collected as well.
  void pumpMonitor(X11KeyMonitor& monitor, double seconds) {
    const double until = now() + seconds;
    while (now() < until) {
      pollfd entry = {monitored_->fd(), POLLIN, 0};
      ::poll(&entry, 1, 10);
      // Pumped whatever poll() says: Xlib may already have read events into its own queue, and
      // those no longer show on the socket.
      monitor.pump();
    }
  }

  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  XvfbServer xvfb_;
  std::unique_ptr<XDisplay> monitored_;
  std::unique_ptr<XDisplay> typist_;
};

TEST_F(X11KeysTest, RawKeysReachTheKeyboardAsThePlatformsEvents) {
  Keyboard keyboard;
  keyboard.setAccessibilityTrusted(true);
  std::vector<KeyEvent> seen;
  keyboard.addGlobalMonitor(eventMaskFor(EventType::flagsChanged) | eventMaskFor(EventType::keyDown) |
                                eventMaskFor(EventType::keyUp),
                            [&seen](const KeyEvent& event) { seen.push_back(event); });
  X11KeyMonitor monitor(*monitored_, keyboard);
  ASSERT_TRUE(monitor.start());
  type(XK_Super_R, true);
  type(XK_Super_R, false);
  type(XK_Shift_L, true);
  type(XK_Escape, true);
  type(XK_Escape, false);
  type(XK_Shift_L, false);
  pumpMonitor(monitor, 0.3);
  // Six key movements give six events, neither repeated nor dropped. The indexing below relies on
  // this.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].type(), EventType::flagsChanged);
  EXPECT_EQ(seen[0].keyCode(), KeyCode::rightCommand);
  // A modifier carries two bits, the general one and the one for its side of the keyboard.
  EXPECT_EQ(seen[0].modifierFlags(), ModifierFlag::command | DeviceModifier::rightCommand);
  EXPECT_EQ(seen[1].keyCode(), KeyCode::rightCommand);
  // The flags describe the state after the event, so the release of the last modifier carries
  // none.
  EXPECT_EQ(seen[1].modifierFlags(), 0u);
  EXPECT_EQ(seen[3].type(), EventType::keyDown);
  EXPECT_EQ(seen[3].keyCode(), KeyCode::escape);
  EXPECT_EQ(seen[3].modifierFlags(), ModifierFlag::shift | DeviceModifier::leftShift);
  EXPECT_EQ(seen[4].type(), EventType::keyUp);
}

TEST_F(X11KeysTest, HotKeysAreGrabbedWithLockVariantsAndATakenOneIsRefused) {
  Keyboard keyboard;
  X11KeyMonitor monitor(*monitored_, keyboard);
  ASSERT_TRUE(monitor.start());
  // The keyboard gets a bare pointer to a local object, which is why the test takes it back at the
  // end, before the monitor is destroyed.
  keyboard.setHotKeyGrabber(&monitor);
  const auto taken = keyboard.registerEventHotKey(KeyCode::k, CarbonModifier::cmdKey | CarbonModifier::shiftKey, {1, 1});
  ASSERT_EQ(taken.status, CarbonStatus::noErr);

  // Another client cannot take it, with Caps Lock or Num Lock on either.
  const auto k = KeySymbols::keycodeOf(typist_->get(), XK_k);
  ASSERT_TRUE(k);
  // X matches a grab's modifiers exactly, and the lock keys count as modifiers. One hot key
  // therefore needs four grabs: plain, Caps Lock, Num Lock and both.
  for (const unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    XDisplay::clearError();
    XGrabKey(typist_->get(), *k, Mod4Mask | ShiftMask | lock, typist_->root(), False, GrabModeAsync, GrabModeAsync);
    // X errors arrive later than the call that caused them. The sync brings them in, and clearing
    // beforehand keeps an earlier error from being taken for this one.
    XSync(typist_->get(), False);
    EXPECT_EQ(XDisplay::lastError(), BadAccess) << lock;
  }

  // A combination another client holds is refused, and leaves nothing grabbed.
  const auto f5 = KeySymbols::keycodeOf(typist_->get(), XK_F5);
  ASSERT_TRUE(f5);
  // Only the Num Lock variant of Control+F5 is held by the other client, so the registration below
  // meets the conflict in just one of its grabs.
  XGrabKey(typist_->get(), *f5, ControlMask | Mod2Mask, typist_->root(), False, GrabModeAsync, GrabModeAsync);
  XSync(typist_->get(), False);
  const auto refused =
      keyboard.registerEventHotKey(KeyCode::f5, CarbonModifier::controlKey, {1, 2});
  EXPECT_EQ(refused.status, CarbonStatus::eventHotKeyExistsErr);
  XDisplay::clearError();
  // The plain variant was free before the refused registration. That it can be grabbed now shows
  // that no partial set of grabs stayed behind.
  XGrabKey(typist_->get(), *f5, ControlMask, typist_->root(), False, GrabModeAsync, GrabModeAsync);
  XSync(typist_->get(), False);
  EXPECT_EQ(XDisplay::lastError(), 0);

  // Unregistering gives the combination back.
  EXPECT_EQ(keyboard.unregisterEventHotKey(taken.ref), CarbonStatus::noErr);
  XDisplay::clearError();
  XGrabKey(typist_->get(), *k, Mod4Mask | ShiftMask, typist_->root(), False, GrabModeAsync, GrabModeAsync);
  XSync(typist_->get(), False);
  EXPECT_EQ(XDisplay::lastError(), 0);
  keyboard.setHotKeyGrabber(nullptr);
}

// A focused window that records the key presses it gets.
struct FocusedWindow {
  explicit FocusedWindow(XDisplay& display) : display(display) {
    window = XCreateSimpleWindow(display.get(), display.root(), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(display.get(), window, KeyPressMask);
    // The window must be on screen before it can take the focus, hence the sync between mapping
    // and focusing.
    XMapWindow(display.get(), window);
    XSync(display.get(), False);
    XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
    XSync(display.get(), False);
  }
  // (key symbol, modifier state) of each press that arrived.
  std::vector<std::pair<KeySym, unsigned>> presses(double seconds) {
    std::vector<std::pair<KeySym, unsigned>> result;
    XEvent event;
    // The time limits the wait for each next event, so the list is complete after a silence of
    // that length. Calling this and ignoring the result empties the queue.
    while (display.waitEvent(event, seconds)) {
      if (event.type != KeyPress) continue;
      // Lock keys and mouse buttons are masked out of the state. X reports the state from just
      // before the press, so pressing Control itself shows no Control yet.
      result.emplace_back(KeySymbols::symbolOf(display.get(), static_cast<::KeyCode>(event.xkey.keycode)),
                          event.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask));
    }
    return result;
  }
  // A reference: the connection has to outlive this struct.
  XDisplay& display;
  ::Window window;
};

// The WM_CLASS class (or Wayland app id) each terminal sets, and the chord that pastes in it.
TEST(X11PasteChordTest, EachTerminalClassPastesWithItsOwnChord) {
  using Chord = X11PasteKeystroke::Chord;
  const std::pair<const char*, Chord> cases[] = {
      {"URxvt", Chord::shiftInsert},          {"rxvt-unicode", Chord::shiftInsert},
      {"XTerm", Chord::shiftInsert},          {"UXTerm", Chord::shiftInsert},
      {"kitty", Chord::controlShiftV},        {"Alacritty", Chord::controlShiftV},
      {"foot", Chord::controlShiftV},         {"konsole", Chord::controlShiftV},
      {"Gnome-terminal", Chord::controlShiftV}, {"Xfce4-terminal", Chord::controlShiftV},
      {"Tilix", Chord::controlShiftV},        {"Terminator", Chord::controlShiftV},
      {"org.wezfurlong.wezterm", Chord::controlShiftV}, {"st-256color", Chord::controlShiftV},
      {"St", Chord::controlShiftV},           {"Gedit", Chord::controlV},
      {"firefox-esr", Chord::controlV},       {"", Chord::controlV},
      // Native Wayland terminals by app id.
      {"org.gnome.Terminal", Chord::controlShiftV}, {"org.kde.konsole", Chord::controlShiftV},
      {"org.gnome.Console", Chord::controlShiftV},  {"com.gexperts.Tilix", Chord::controlShiftV},
      {"org.gnome.TextEditor", Chord::controlV},
  };
  for (const auto& [windowClass, chord] : cases) {
    EXPECT_EQ(X11PasteKeystroke::chordOf(windowClass), chord) << windowClass;
    // Being a terminal and pasting with something other than Control+V must agree for each class
    // in the table.
    EXPECT_EQ(X11PasteKeystroke::isTerminal(windowClass), chord != Chord::controlV) << windowClass;
  }
}

TEST_F(X11KeysTest, PasteIsControlVOrControlShiftVInATerminalWithHeldModifiersLifted) {
  auto target = std::move(*XDisplay::open(xvfb_.display()));
  FocusedWindow window(*target);
  std::string frontClass = "Gedit";
  int lent = 0;
  bool primaryTaken = true;
  // Both callbacks capture by reference, so changing frontClass or primaryTaken between deliveries
  // changes what the next one finds.
  X11PasteKeystroke paste(*monitored_, [&frontClass] { return frontClass; }, [&] {
    ++lent;
    return primaryTaken;
  });
  ASSERT_TRUE(paste.start());
  const auto commandV = KeyEvent::keyDown(9, ModifierFlag::command);

  // Key code 9 is taken as a paste only as a press with Command; without the modifier, or as a
  // release, deliver() declines it.
  EXPECT_FALSE(paste.deliver(KeyEvent::keyDown(9, 0)));
  EXPECT_FALSE(paste.deliver(KeyEvent::keyUp(9, ModifierFlag::command)));
  ASSERT_TRUE(paste.deliver(commandV));
  auto presses = window.presses(0.3);
  // Two presses: Control first, then V with Control in its state.
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[1], std::make_pair(KeySym(XK_v), unsigned(ControlMask)));

  frontClass = "kitty";
  type(XK_Alt_L, true);  // the user still holds Alt
  // Drops the press of Alt itself, so that the next list starts with what the paste types.
  window.presses(0.1);
  ASSERT_TRUE(paste.deliver(commandV));
  presses = window.presses(0.3);
  ASSERT_FALSE(presses.empty());
  // V is searched for rather than indexed, because putting Alt back down adds a press of its own
  // to the list.
  const auto v = std::find_if(presses.begin(), presses.end(), [](const auto& p) { return p.first == XK_v; });
  ASSERT_NE(v, presses.end());
  // The comparison is exact, so it also shows that Alt was up while V was typed.
  EXPECT_EQ(v->second, unsigned(ControlMask | ShiftMask));
  // Alt is down again afterwards, as the user holds it.
  char held[32] = {};
  XQueryKeymap(typist_->get(), held);
  const auto alt = KeySymbols::keycodeOf(typist_->get(), XK_Alt_L);
  // The key map has one bit for each keycode, eight to a byte: keycode 64 would be bit 0 of byte
  // 8.
  EXPECT_TRUE(held[*alt / 8] & (1 << (*alt % 8)));
  type(XK_Alt_L, false);
  // Neither chord with V asks for PRIMARY to be lent.
  EXPECT_EQ(lent, 0);

  // xterm pastes PRIMARY on Shift+Insert: PRIMARY is lent the text first, and
  // without it nothing is typed (a literal ^V, or someone else's selection, would be).
  frontClass = "XTerm";
  window.presses(0.1);
  ASSERT_TRUE(paste.deliver(commandV));
  presses = window.presses(0.3);
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[1], std::make_pair(KeySym(XK_Insert), unsigned(ShiftMask)));
  EXPECT_EQ(lent, 1);
  primaryTaken = false;
  // The front window is still XTerm, but the lending callback now returns false, so deliver() must
  // report failure.
  EXPECT_FALSE(paste.deliver(commandV));
  EXPECT_TRUE(window.presses(0.3).empty());
}

TEST_F(X11KeysTest, AShortcutTapHeldAcrossThePasteKeystrokeStaysACleanTap) {
  Keyboard keyboard;
  keyboard.setAccessibilityTrusted(true);
  std::vector<KeyEvent> seen;
  keyboard.addGlobalMonitor(eventMaskFor(EventType::flagsChanged) | eventMaskFor(EventType::keyDown) |
                                eventMaskFor(EventType::keyUp),
                            [&seen](const KeyEvent& event) { seen.push_back(event); });
  X11KeyMonitor monitor(*monitored_, keyboard);
  ASSERT_TRUE(monitor.start());
  auto pasting = std::move(*XDisplay::open(xvfb_.display()));
  X11PasteKeystroke paste(*pasting, [] { return std::string("Gedit"); });
  ASSERT_TRUE(paste.start());
  // The paste names its keys as pairs of keycode and direction, and the monitor is told to expect
  // them, since raw events do not say which client made them.
  paste.setOwnKeysSink([&monitor](const std::vector<std::pair<unsigned, bool>>& sequence) {
    std::vector<X11KeyMonitor::OwnKey> keys;
    for (const auto& [code, down] : sequence) keys.push_back({code, down});
    monitor.expectOwn(keys);
  });
  type(XK_Super_R, true);
  // The press of Super has to be seen as the user's before the paste lifts the same key.
  pumpMonitor(monitor, 0.05);
  ASSERT_TRUE(paste.deliver(KeyEvent::keyDown(9, ModifierFlag::command)));
  pumpMonitor(monitor, 0.1);
  type(XK_Super_R, false);
  pumpMonitor(monitor, 0.2);
  // Only the user's press and release: the chord and the lifted Super are ours.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].keyCode(), KeyCode::rightCommand);
  EXPECT_EQ(seen[0].modifierFlags(), ModifierFlag::command | DeviceModifier::rightCommand);
  EXPECT_EQ(seen[1].keyCode(), KeyCode::rightCommand);
  EXPECT_EQ(seen[1].modifierFlags(), 0u);
  // A later Control+V of the person's own is seen again.
  type(XK_Control_L, true);
  type(XK_Control_L, false);
  pumpMonitor(monitor, 0.2);
  // Two events more than before, the press and release of Control. An expected key still left over
  // from the chord would have swallowed one of them.
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace tavrin::platform::x11
