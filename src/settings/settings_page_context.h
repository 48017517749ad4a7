// SettingsPageContext: what a page builder receives. A page is built by a
// free function or static member taking this context: it makes its page and
// rows with `builder`, registers its controls in `registry` (pop-ups send
// "settingsChoice", switches "settingsSwitched", menu buttons
// "popSettingsMenu" to `target`), reads preferences and owners' state
// through `dispatcher.context()`, adds its own refresh steps with
// `registry.setSyncStep` and its own named actions with `addAction`.
//
// SettingsPageSlots: the pages other files provide. The window calls
// `modes` (only while the on-device language model endpoint is configured),
// `vocabulary` and `model` at their place in the page order; an empty slot
// builds the page with its heading alone. Each slot must make exactly one
// page with `builder.page(title)`, the title being the slot's page title.
#pragma once

#include <functional>
#include <string>

#include "settings/settings_dispatcher.h"
#include "settings/settings_page_builder.h"
#include "settings/settings_registry.h"

namespace tavrin {

struct SettingsPageContext {
  SettingsPageBuilder& builder;
  SettingsRegistry& registry;
  SettingsDispatcher& dispatcher;
  platform::ActionTarget* target;
  // Adds a named action the page's controls can send to `target`.
  std::function<void(const std::string& action, std::function<void(platform::UIObject* sender)>)> addAction;
};

using SettingsPageBuild = std::function<void(SettingsPageContext&)>;

struct SettingsPageSlots {
  SettingsPageBuild modes;       // "Modes"
  SettingsPageBuild vocabulary;  // "Vocabulary"
  SettingsPageBuild model;       // "Model"
};

}  // namespace tavrin
