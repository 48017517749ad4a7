// SystemWords: the macOS terms the application's texts use and this desktop's
// words for them, one table. Texts are written once, in macOS words; the place
// that shows a text asks `say`, which on Linux puts "this computer" for "this
// Mac", "the file manager" for "Finder", "system settings" for "System
// Settings", a supported processor for "Apple M-series" (one rule for every
// processor: Pro needs only the memory), the top of the screen for the
// notch. Rules behind a text keep their logic; only the words change. Terms
// with no meaning on a desktop (the Dock and the Fn key on Linux) are not
// `meaningful`, and what they label is hidden there. Pure data, thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/desktop_words.h"

namespace tavrin::platform {

struct SystemWordRow {
  std::string_view mac;
  std::string_view linuxWords;
};

class SystemWords {
 public:
  // Longer phrases before the shorter ones they contain.
  static const std::array<SystemWordRow, 34> table;
  // Terms that name something a Linux desktop does not have.
  static const std::array<std::string_view, 2> withoutMeaningOnLinux;

  // `macText` in `words`.
  static std::string say(std::string_view macText, DesktopWords words = kHereWords);
  // False when `macTerm` names nothing on that desktop ("Dock" on Linux).
  static bool meaningful(std::string_view macTerm, DesktopWords words = kHereWords);
};

}  // namespace tavrin::platform
