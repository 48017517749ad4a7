/*
 * Translates between the platform's virtual key codes and X11 key symbols by scanning one constant
 * table, and between symbols and the server's keycodes by asking XKB. Turning a virtual code into
 * a keycode takes symbolFor and then keycodeOf; the way back is symbolOf and then virtualKeyFor.
 * The table lookups and the keycode search can come up empty, so each result needs testing before
 * the next step. Nothing is stored between calls.
 */
#include "platform/x11/key_symbols.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <utility>

namespace tavrin::platform::x11 {

namespace {

struct Pair {
  KeySym symbol;
  std::uint16_t virtualKey;
};

// The platform's ANSI key codes; Super stands for Command, Alt for Option.
constexpr Pair kTable[] = {
    {XK_a, 0},   {XK_s, 1},   {XK_d, 2},   {XK_f, 3},   {XK_h, 4},   {XK_g, 5},   {XK_z, 6},   {XK_x, 7},
    {XK_c, 8},   {XK_v, 9},   {XK_b, 11},  {XK_q, 12},  {XK_w, 13},  {XK_e, 14},  {XK_r, 15},  {XK_y, 16},
    {XK_t, 17},  {XK_1, 18},  {XK_2, 19},  {XK_3, 20},  {XK_4, 21},  {XK_6, 22},  {XK_5, 23},  {XK_equal, 24},
    {XK_9, 25},  {XK_7, 26},  {XK_minus, 27}, {XK_8, 28}, {XK_0, 29}, {XK_bracketright, 30}, {XK_o, 31},
    {XK_u, 32},  {XK_bracketleft, 33}, {XK_i, 34}, {XK_p, 35}, {XK_Return, 36}, {XK_l, 37}, {XK_j, 38},
    {XK_apostrophe, 39}, {XK_k, 40}, {XK_semicolon, 41}, {XK_backslash, 42}, {XK_comma, 43}, {XK_slash, 44},
    {XK_n, 45},  {XK_m, 46},  {XK_period, 47}, {XK_Tab, 48}, {XK_space, 49}, {XK_grave, 50},
    {XK_BackSpace, 51}, {XK_Escape, 53}, {XK_Super_R, 54}, {XK_Super_L, 55}, {XK_Shift_L, 56},
    {XK_Caps_Lock, 57}, {XK_Alt_L, 58}, {XK_Control_L, 59}, {XK_Shift_R, 60}, {XK_Alt_R, 61},
    {XK_ISO_Level3_Shift, 61}, {XK_Control_R, 62}, {XK_F1, 122}, {XK_F2, 120}, {XK_F3, 99}, {XK_F4, 118},
    {XK_F5, 96}, {XK_F6, 97}, {XK_F7, 98}, {XK_F8, 100}, {XK_F9, 101}, {XK_F10, 109}, {XK_F11, 103},
    {XK_F12, 111}, {XK_Delete, 117}, {XK_Home, 115}, {XK_End, 119}, {XK_Page_Up, 116}, {XK_Page_Down, 121},
    {XK_Left, 123}, {XK_Right, 124}, {XK_Down, 125}, {XK_Up, 126},
};

}  // namespace

// Code 0 is a real key (XK_a), so a miss has to be an empty optional, not zero. Letters are listed
// by their unshifted symbols: XK_a gives 0, XK_A gives nothing.
std::optional<std::uint16_t> KeySymbols::virtualKeyFor(KeySym symbol) {
  for (const auto& pair : kTable) {
    if (pair.symbol == symbol) return pair.virtualKey;
  }
  return std::nullopt;
}

// The first row wins when a code is listed twice: 61 gives XK_Alt_R, although XK_ISO_Level3_Shift
// also maps to 61. Reordering those rows changes the answer.
std::optional<KeySym> KeySymbols::symbolFor(std::uint16_t virtualKey) {
  for (const auto& pair : kTable) {
    if (pair.virtualKey == virtualKey) return pair.symbol;
  }
  return std::nullopt;
}

KeySym KeySymbols::symbolOf(Display* display, ::KeyCode keycode) { return XkbKeycodeToKeysym(display, keycode, 0, 0); }

std::optional<::KeyCode> KeySymbols::keycodeOf(Display* display, KeySym symbol) {
  int low = 0;
  int high = 0;
  XDisplayKeycodes(display, &low, &high);
  // The counter is an int because KeyCode is an unsigned char: with high at 255 it would wrap to 0
  // and the loop would never end.
  for (int code = low; code <= high; ++code) {
    if (symbolOf(display, static_cast<::KeyCode>(code)) == symbol) return static_cast<::KeyCode>(code);
  }
  return std::nullopt;
}

}  // namespace tavrin::platform::x11
