// SettingsPages: where this desktop lets a person allow what Tavrin needs,
// one table. macOS opens a System Settings pane by its address. A Linux
// desktop has no such address: the microphone is set in the sound mixer
// (pavucontrol) when one is installed, and typing needs no permission under
// X11, so there is nothing to open for it. `open` hands the page to the
// workspace and answers false when nothing can show it, so the caller says
// in words where to go. Data and a look-up of the program folders; open on
// the main thread.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_words.h"

namespace tavrin::platform {

enum class SettingsPage { microphone, accessibility };

struct SettingsPageRow {
  SettingsPage page;
  std::string_view macAddress;
  std::string_view linuxProgram;  // empty: nothing to open
};

class SettingsPages {
 public:
  static const std::array<SettingsPageRow, 2> table;
  // Where programs are looked for (the session's PATH is not trusted).
  static const std::array<std::string_view, 3> programFolders;

  // The pane's address on macOS; nothing where the desktop has none.
  static std::optional<std::string> address(SettingsPage page, DesktopWords words = kHereWords);
  // The installed program that shows the page on Linux, looked for in `folders`.
  static std::optional<std::filesystem::path> program(SettingsPage page, const std::vector<std::filesystem::path>& folders,
                                                       DesktopWords words = kHereWords);
  // Opens the page through the workspace; false when nothing here shows it.
  static bool open(SettingsPage page);
};

}  // namespace tavrin::platform
