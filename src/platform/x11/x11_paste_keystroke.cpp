/*
 * Turns a Command-V key-down into faked X key events. deliver() asks for the front application's
 * class, picks the chord from the table, maps its symbols to keycodes, reads which modifiers are
 * held and builds the whole sequence before sending any of it, so a refusal leaves nothing half
 * typed. chordOf() is the single lookup behind the typed keys, the spelled words and isTerminal().
 */
#include "platform/x11/x11_paste_keystroke.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>

#include "platform/keyboard/key_words.h"
#include "platform/x11/key_symbols.h"

namespace tavrin::platform::x11 {

namespace {

// Compared with the platform event's key code, not with an X keycode; the X key is found
// separately through its symbol.
constexpr std::uint16_t kVKey = 9;

using Chord = X11PasteKeystroke::Chord;

// chordOf() lowers only the class it is given, so an entry with a capital letter would never
// match.
struct Terminal {
  const char* windowClass;  // WM_CLASS, lower case
  Chord chord;
};

// Terminal emulators (WM_CLASS class or instance, or a Wayland app id) and how each pastes. The
// rxvt family binds no clipboard key by default (Control+Shift+V types ^V,
// or starts its ISO 14755 input): it pastes PRIMARY with Shift+Insert.
constexpr Terminal kTerminals[] = {
    {"xterm", Chord::shiftInsert},
    {"uxterm", Chord::shiftInsert},
    {"urxvt", Chord::shiftInsert},
    {"urxvt-256color", Chord::shiftInsert},
    {"rxvt", Chord::shiftInsert},
    {"rxvt-unicode", Chord::shiftInsert},
    {"aterm", Chord::shiftInsert},
    {"eterm", Chord::shiftInsert},
    {"gnome-terminal", Chord::controlShiftV},
    {"gnome-terminal-server", Chord::controlShiftV},
    {"konsole", Chord::controlShiftV},
    {"kitty", Chord::controlShiftV},
    {"alacritty", Chord::controlShiftV},
    {"foot", Chord::controlShiftV},
    {"footclient", Chord::controlShiftV},
    {"tilix", Chord::controlShiftV},
    {"terminator", Chord::controlShiftV},
    {"xfce4-terminal", Chord::controlShiftV},
    {"lxterminal", Chord::controlShiftV},
    {"mate-terminal", Chord::controlShiftV},
    {"qterminal", Chord::controlShiftV},
    {"kgx", Chord::controlShiftV},
    {"ptyxis", Chord::controlShiftV},
    {"wezterm", Chord::controlShiftV},
    {"org.wezfurlong.wezterm", Chord::controlShiftV},
    {"st", Chord::controlShiftV},
    {"st-256color", Chord::controlShiftV},
    {"terminology", Chord::controlShiftV},
    {"sakura", Chord::controlShiftV},
    {"guake", Chord::controlShiftV},
    {"yakuake", Chord::controlShiftV},
    {"tabby", Chord::controlShiftV},
    {"cool-retro-term", Chord::controlShiftV},
    // Their Wayland app ids, where they differ from the X class.
    {"org.gnome.terminal", Chord::controlShiftV},
    {"org.gnome.console", Chord::controlShiftV},
    {"org.gnome.ptyxis", Chord::controlShiftV},
    {"org.kde.konsole", Chord::controlShiftV},
    {"org.kde.yakuake", Chord::controlShiftV},
    {"com.gexperts.tilix", Chord::controlShiftV},
    {"com.raggesilver.blackbox", Chord::controlShiftV},
};

// Left and right keys are listed apart because the server reports held keys by keycode, not by
// modifier. Caps Lock and Num Lock are not among them and stay as they are.
constexpr KeySym kModifierSymbols[] = {XK_Shift_L,   XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L,
                                       XK_Alt_R,     XK_Super_L, XK_Super_R,   XK_Meta_L,    XK_Meta_R,
                                       XK_ISO_Level3_Shift};

std::string lower(std::string text) {
  // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
  // char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

X11PasteKeystroke::X11PasteKeystroke(XDisplay& display, std::function<std::string()> frontClass,
                                     std::function<bool()> lendPrimary)
    : display_(display), frontClass_(std::move(frontClass)), lendPrimary_(std::move(lendPrimary)) {}

bool X11PasteKeystroke::start() {
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  return XTestQueryExtension(display_.get(), &event, &error, &major, &minor) != 0;
}

// Relies on the table holding no controlV entry: that value means the class was not found.
bool X11PasteKeystroke::isTerminal(const std::string& windowClass) { return chordOf(windowClass) != Chord::controlV; }

// Compares whole names without regard to case: "XTerm" becomes "xterm" and gives shiftInsert,
// while "xterm-dev" or an empty class matches nothing and gives controlV.
X11PasteKeystroke::Chord X11PasteKeystroke::chordOf(const std::string& windowClass) {
  const std::string name = lower(windowClass);
  for (const auto& terminal : kTerminals) {
    if (name == terminal.windowClass) return terminal.chord;
  }
  return Chord::controlV;
}

std::vector<unsigned long> X11PasteKeystroke::chordFor(const std::string& windowClass) {
  switch (chordOf(windowClass)) {
    case Chord::controlShiftV: return {XK_Control_L, XK_Shift_L, XK_v};
    case Chord::shiftInsert: return {XK_Shift_L, XK_Insert};
    case Chord::controlV: break;
  }
  return {XK_Control_L, XK_v};
}

// Must name the same keys as chordFor() for each Chord, or the user is told a different chord from
// the one typed.
std::string X11PasteKeystroke::chordWords(const std::string& windowClass) {
  switch (chordOf(windowClass)) {
    case Chord::controlShiftV: return KeyWords::spelledChord(ModifierFlag::control | ModifierFlag::shift, "V");
    case Chord::shiftInsert: return KeyWords::spelledChord(ModifierFlag::shift, "Insert");
    case Chord::controlV: break;
  }
  return KeyWords::pasteKeys();
}

void X11PasteKeystroke::fake(unsigned keycode, bool down) {
  // The last argument is a delay in milliseconds; CurrentTime is 0, so there is none. The request
  // may sit in Xlib's buffer until deliver() flushes.
  XTestFakeKeyEvent(display_.get(), keycode, down ? True : False, CurrentTime);
}

bool X11PasteKeystroke::deliver(const KeyEvent& event) {
  // Key-ups are refused because the key-down alone already produces the full press and release.
  if (event.type() != EventType::keyDown || event.keyCode() != kVKey) return false;
  if ((event.modifierFlags() & ModifierFlag::command) == 0) return false;
  Display* display = display_.get();
  const std::string windowClass = frontClass_ ? frontClass_() : std::string();
  // Without the text on PRIMARY the chord would paste something else: none is typed.
  if (chordOf(windowClass) == Chord::shiftInsert && !(lendPrimary_ && lendPrimary_())) return false;
  std::vector<unsigned> chord;
  for (const auto symbol : chordFor(windowClass)) {
    const auto code = KeySymbols::keycodeOf(display, symbol);
    // A chord key missing from the current keyboard mapping stops the paste before any event is
    // sent.
    if (!code) return false;
    chord.push_back(*code);
  }
  // The modifiers held now would change the chord: lift them for it.
  char held[32] = {};
  XQueryKeymap(display, held);
  std::vector<unsigned> lifted;
  for (const auto symbol : kModifierSymbols) {
    const auto code = KeySymbols::keycodeOf(display, symbol);
    // The keymap has one bit per keycode: keycode 50 is byte 6, bit 2.
    if (!code || (held[*code / 8] & (1 << (*code % 8))) == 0) continue;
    // Two symbols can sit on one key; listing its keycode twice would release and press it twice.
    if (std::find(lifted.begin(), lifted.end(), *code) == lifted.end()) lifted.push_back(*code);
  }
  // With Control held and a Control+V chord on the same key: Control up, Control down, V down, V
  // up, Control up, Control down. The chord is released in reverse so V goes up while its modifier
  // is still down.
  std::vector<std::pair<unsigned, bool>> sequence;
  for (const auto code : lifted) sequence.emplace_back(code, false);
  for (const auto code : chord) sequence.emplace_back(code, true);
  for (auto it = chord.rbegin(); it != chord.rend(); ++it) sequence.emplace_back(*it, false);
  for (const auto code : lifted) sequence.emplace_back(code, true);
  // Must come before the first fake, so the receiver knows the events when the server echoes them.
  if (ownKeys_) ownKeys_(sequence);
  for (const auto& [code, down] : sequence) fake(code, down);
  XFlush(display);
  return true;
}

}  // namespace tavrin::platform::x11
