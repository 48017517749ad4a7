// SettingsTryPage: the Try page's views (two key caps with captions, the
// voice glyph, the "Try it here" practice field) and the two decisions a
// dictation press needs while the settings window may be in front: what the
// press means (`press`) and whether the practice field takes a take now
// (`tryAccepts`). The window owns one; a rebuild builds new views into it.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_page_context.h"
#include "setup_window/setup_key_cap_view.h"
#include "setup_window/setup_practice_field.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin {

class SettingsTryPage {
 public:
  static constexpr const char* title = "Try Tavrin";
  static constexpr const char* placeholder = "Click here, then tap your shortcut and say something";

  static bool tryAccepts(bool settingsKey, bool tryPageShown, bool fieldFocused) {
    return settingsKey && tryPageShown && fieldFocused;
  }
  // The caption texts for a shortcut: "1. Tap Right ⌘", "2. Speak", "3. Tap again".
  static std::vector<std::string> steps(const ShortcutSpec& spec);

  // Fills the Try page; `changeShortcut` is the first key cap's click.
  void build(SettingsPageContext& context, std::function<void()> changeShortcut);
  // The current shortcut into the key caps and captions.
  void sync(const ShortcutSpec& spec);
  // A practice take's text: over the selection while the field is edited, else appended.
  void insertPractice(const std::string& text);
  bool fieldFocused() const { return field_ && field_->isBeingEdited(); }

  SetupPracticeField* field() const { return field_.get(); }
  const std::vector<std::shared_ptr<SetupKeyCapView>>& caps() const { return caps_; }
  const std::vector<std::shared_ptr<platform::TextField>>& captions() const { return captions_; }

 private:
  std::shared_ptr<platform::View> gestureCard(SettingsPageContext& context, std::function<void()> changeShortcut);

  std::shared_ptr<SetupPracticeField> field_;
  std::vector<std::shared_ptr<SetupKeyCapView>> caps_;
  std::vector<std::shared_ptr<platform::TextField>> captions_;
};

}  // namespace tavrin
