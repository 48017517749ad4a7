// SettingsModesPage: the Modes page (built only while the on-device language
// model is configured): the Default/Prompt segment with its hint, "Tidy my
// words", "Ask again when a word is unclear", and the Prompt formats: the
// built-in formats and the user's own as wrapped chips, "Add my own format…"
// and "Open folder". Modes, formats and the formats folder belong to the
// models subsystem and arrive as hooks; unwired, the page shows no chips and
// the folder action only logs. It keeps its views only through the registry,
// so a window rebuild replaces them. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/format_chips.h"
#include "settings/settings_page_context.h"

namespace tavrin {

class SettingsModesPage {
 public:
  static constexpr const char* title = "Modes";
  static constexpr const char* formatsNote = "Say a format’s name in Prompt mode to use it.";
  static constexpr const char* myFormats = "My formats";
  static constexpr const char* someFormatsNote = "Say its word in Prompt mode to use it.";
  static constexpr const char* noFormatsNote = "Your own format, started by a word you choose.";

  struct Hooks {
    // Applies a mode ("default" or "prompt") through its owner's gate, log and status.
    std::function<void(const std::string& mode)> setStyle;
    std::function<std::vector<std::string>()> builtInFormatLabels;  // none: empty
    std::function<std::vector<std::string>()> userFormats;          // file-name order; none: empty
    std::function<std::filesystem::path()> ensureSkillsDirectory;   // none: nothing to open
    std::function<void(const std::filesystem::path& folder)> openFolder;  // the workspace
    std::function<void()> addFormat;                                 // the add-format sheet
    FormatChips::Measurer measure;                                   // none: the chip font
  };

  explicit SettingsModesPage(Hooks hooks);

  void build(SettingsPageContext& context);
  // Refills the "My formats" block; nothing before the page is built.
  void rebuildUserFormats();
  void settingsModeChosen(platform::UIObject* sender);
  void openFormatsFolder();

 private:
  void buildModeGroup(SettingsPageContext& context, SettingsStackView& page);
  void buildFormatsGroup(SettingsPageContext& context, SettingsStackView& page);
  FormatChips::Measurer measurer() const;

  Hooks hooks_;
  SettingsRegistry* registry_ = nullptr;
  SettingsDispatcher* dispatcher_ = nullptr;
};

}  // namespace tavrin
