#include "platform/x11/x11_paste_keystroke.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>

#include "platform/x11/key_symbols.h"

namespace tavrin::platform::x11 {

namespace {

constexpr std::uint16_t kVKey = 9;

// WM_CLASS names of terminal emulators, lower case: they paste on Control+Shift+V.
constexpr const char* kTerminals[] = {
    "xterm",          "uxterm",        "urxvt",          "rxvt",          "gnome-terminal",
    "gnome-terminal-server", "konsole", "kitty",         "alacritty",     "foot",
    "tilix",          "terminator",    "xfce4-terminal", "lxterminal",    "mate-terminal",
    "qterminal",      "kgx",           "ptyxis",         "wezterm",       "org.wezfurlong.wezterm",
    "st-256color",    "terminology",   "sakura",         "guake",         "yakuake",
};

constexpr KeySym kModifierSymbols[] = {XK_Shift_L,   XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L,
                                       XK_Alt_R,     XK_Super_L, XK_Super_R,   XK_Meta_L,    XK_Meta_R,
                                       XK_ISO_Level3_Shift};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

X11PasteKeystroke::X11PasteKeystroke(XDisplay& display, std::function<std::string()> frontClass)
    : display_(display), frontClass_(std::move(frontClass)) {}

bool X11PasteKeystroke::start() {
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  return XTestQueryExtension(display_.get(), &event, &error, &major, &minor) != 0;
}

bool X11PasteKeystroke::isTerminal(const std::string& windowClass) {
  const std::string name = lower(windowClass);
  return std::any_of(std::begin(kTerminals), std::end(kTerminals), [&](const char* t) { return name == t; });
}

std::vector<unsigned long> X11PasteKeystroke::chordFor(const std::string& windowClass) {
  if (isTerminal(windowClass)) return {XK_Control_L, XK_Shift_L, XK_v};
  return {XK_Control_L, XK_v};
}

void X11PasteKeystroke::fake(unsigned keycode, bool down) {
  XTestFakeKeyEvent(display_.get(), keycode, down ? True : False, CurrentTime);
}

bool X11PasteKeystroke::deliver(const KeyEvent& event) {
  if (event.type() != EventType::keyDown || event.keyCode() != kVKey) return false;
  if ((event.modifierFlags() & ModifierFlag::command) == 0) return false;
  Display* display = display_.get();
  std::vector<unsigned> chord;
  for (const auto symbol : chordFor(frontClass_ ? frontClass_() : std::string())) {
    const auto code = KeySymbols::keycodeOf(display, symbol);
    if (!code) return false;
    chord.push_back(*code);
  }
  // The modifiers held now would change the chord: lift them for it.
  char held[32] = {};
  XQueryKeymap(display, held);
  std::vector<unsigned> lifted;
  for (const auto symbol : kModifierSymbols) {
    const auto code = KeySymbols::keycodeOf(display, symbol);
    if (!code || (held[*code / 8] & (1 << (*code % 8))) == 0) continue;
    if (std::find(lifted.begin(), lifted.end(), *code) == lifted.end()) lifted.push_back(*code);
  }
  for (const auto code : lifted) fake(code, false);
  for (const auto code : chord) fake(code, true);
  for (auto it = chord.rbegin(); it != chord.rend(); ++it) fake(*it, false);
  for (const auto code : lifted) fake(code, true);
  XFlush(display);
  return true;
}

}  // namespace tavrin::platform::x11
