// TextSettingsPage: the text rules (punctuation with its add-on status row,
// vocabulary, numbers, fillers, spoken symbols) and the local history. The
// punctuation status views are kept in the registry ("punctBar", "punctRow"
// and the punctuation note label) for the add-on's own refresh, which runs
// once after the build. Main thread only.
#pragma once

#include "settings/settings_page_context.h"

namespace tavrin {

class TextSettingsPage {
 public:
  static constexpr const char* title = "Text";
  static constexpr const char* spokenSymbolsDetail =
      "In code apps (VS Code, Cursor, Xcode, Terminal, Codex…) say “dot py”, “double colon”, “open bracket” and they "
      "type as .py :: ( . Turn this on to do it in every app.";
  static void build(SettingsPageContext& context);
};

}  // namespace tavrin
