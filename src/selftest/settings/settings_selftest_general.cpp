/*
 * Tests the General settings by changing each one and reading it back from the object that owns
 * it. Language, waveform size, memory mode and script are set straight on their owners, while
 * position and appearance go through the window's pop-ups and the dispatcher. For those two, the
 * stored preference, the live value and the pop-up's selection have to agree, and their default is
 * stored as no preference at all. Both end on that default; the first four keep the last value
 * tried.
 */
#include "selftest/settings/settings_selftest_general.h"

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "platform/ui/application.h"
#include "settings/settings_window.h"

namespace tavrin {
namespace {

using Probes = SettingsSelfTestProbes;

void languages(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  // The loop restores nothing, so the language is left at the last code, kn.
  for (const char* code : {"auto", "ta", "en", "hi", "ml", "te", "kn"}) {
    controller.setLanguage(platform::Json(code));
    context.check(std::string("language maps and persists: ") + code, controller.language() == code);
  }
}

void waveformSizes(SettingsSelfTestContext& context) {
  IndicatorController& indicator = context.assembly().indicator();
  const std::pair<const char*, IndicatorSize> sizes[] = {
      {"compact", IndicatorSize::compact}, {"comfort", IndicatorSize::comfort}, {"expanded", IndicatorSize::expanded}};
  // Set by its raw string and read back as the enum, so a wrong mapping between the two fails
  // here.
  for (const auto& [raw, size] : sizes) {
    indicator.setIndicatorSize(raw);
    context.check(std::string("waveform size maps and persists: ") + raw, indicator.indicatorSize() == size);
  }
}

void memoryModes(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  for (const MemoryPolicy policy : {MemoryPolicy::lowMemory, MemoryPolicy::warm}) {
    controller.setMemoryPolicy(platform::Json(std::string(rawValue(policy))));
    // The worker must still be null after each change: choosing a policy in this run may not start
    // the engine.
    context.check("memory mode persists without preview model work",
                  controller.memoryPolicy() == policy && context.assembly().engine().worker() == nullptr);
  }
}

void scripts(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  for (const char* script : {"mixed", "native"}) {
    controller.setScriptMode(platform::Json(script));
    // Where the paths do not support a mode, the check passes whatever scriptMode returns.
    context.check(std::string("script maps and persists: ") + script,
                  !controller.paths.supportsMode() || controller.scriptMode() == script);
  }
}

platform::PopUpButton& popup(SettingsSelfTestContext& context, const std::string& id) {
  auto* found = context.settingsWindow().registry().popup(id);
  // The dereference below relies on fail not returning.
  if (!found) context.fail("the General page has no " + id + " pop-up");
  return *found;
}

void choose(SettingsSelfTestContext& context, platform::PopUpButton& popup, int index) {
  // The item is selected first because the dispatcher receives only the pop-up and has to read the
  // choice from it.
  popup.selectItemAt(index);
  context.settingsWindow().dispatcher().settingsChoice(popup);
}

// A missing item counts as not hidden. The title check in positions comes first and establishes
// that index 2 exists.
bool itemHidden(const platform::PopUpButton& popup, std::size_t index) {
  const auto* item = popup.itemAt(index);
  return item && item->isHidden();
}

bool isCustomAt(const IndicatorPosition& position, double x, double y) {
  return position.kind() == IndicatorPosition::Kind::custom && position.x() == x && position.y() == y;
}

void positions(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  IndicatorController& indicator = context.assembly().indicator();
  SettingsWindow& window = context.settingsWindow();
  auto& preferences = controller.preferences;
  auto& position = popup(context, "position");
  const auto texts = Probes::documentLabels(*window.tabs()->tabViewItemAt(0));
  // Removed behind the window's back, so syncSettings is needed before the pop-up can show the
  // default.
  preferences.remove(IndicatorPosition::preferenceKey);
  window.syncSettings();
  context.check(
      "Position popup: Top (default), Bottom; Where I put it hidden without a dragged place; the drag hint",
      position.itemTitles() == std::vector<std::string>{"Top", "Bottom", "Where I put it"} &&
          itemHidden(position, 2) && position.titleOfSelectedItem() == "Top" &&
          indicator.indicatorPosition().kind() == IndicatorPosition::Kind::top && Probes::contains(texts, "Position") &&
          Probes::contains(texts, "You can also drag the indicator to any place on the screen."));

  // No syncSettings follows, so the pop-up has to pick up the dragged place on its own.
  indicator.saveIndicatorPosition(IndicatorPosition::custom(0.25, 0.8), "drag");
  context.check("a dragged place shows and selects Where I put it, stored as fractions",
                !itemHidden(position, 2) && position.titleOfSelectedItem() == "Where I put it" &&
                    preferences.stringForKey(IndicatorPosition::preferenceKey) == "custom:0.2500,0.8000" &&
                    isCustomAt(indicator.indicatorPosition(), 0.25, 0.8));

  choose(context, position, 2);
  context.check("choosing Where I put it keeps the dragged place", isCustomAt(indicator.indicatorPosition(), 0.25, 0.8));

  choose(context, position, 1);
  // Without a panel there is nothing to preview, so that case passes. With one, the preview must
  // be on and the view in its recording state.
  const bool previewed = !indicator.panel() ||
                         (indicator.placementPreview() && indicator.view().state() == DictationIndicatorView::State::recording);
  context.check("choosing Bottom clears the dragged place and previews the pill there",
                preferences.stringForKey(IndicatorPosition::preferenceKey) == "bottom" &&
                    indicator.indicatorPosition().kind() == IndicatorPosition::Kind::bottom && itemHidden(position, 2) &&
                    position.titleOfSelectedItem() == "Bottom" && previewed);

  indicator.endPlacementPreview();
  // Choosing Bottom cleared the first dragged place, so a new one is saved to give Top something
  // to clear.
  indicator.saveIndicatorPosition(IndicatorPosition::custom(0.6, 0.3), "drag");
  window.syncSettings();
  choose(context, position, 0);
  // Top is stored by removing the key, unlike Bottom, which is stored as "bottom". That is why the
  // key's absence is checked here.
  context.check("choosing Top resets: the dragged place is cleared",
                !preferences.contains(IndicatorPosition::preferenceKey) &&
                    indicator.indicatorPosition().kind() == IndicatorPosition::Kind::top && itemHidden(position, 2) &&
                    position.titleOfSelectedItem() == "Top");
  // Ends any preview the last choice started, so the pill does not stay up for later checks.
  indicator.endPlacementPreview();
}

// No value means the app sets no appearance of its own and follows the system.
std::optional<std::string> appearanceName() {
  const auto& appearance = platform::Application::shared().appearance();
  if (!appearance) return std::nullopt;
  return appearance->name();
}

void appearances(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  auto& preferences = controller.preferences;
  auto& appearance = popup(context, "appearance");
  context.check("Appearance popup: System, Light, Dark; default System",
                appearance.itemTitles() == std::vector<std::string>{"System", "Light", "Dark"} &&
                    appearance.titleOfSelectedItem() == "System" && controller.appearanceChoice() == "system" &&
                    !appearanceName());
  // Dark is tried before Light, so each pick is a real change from the state before it.
  choose(context, appearance, 2);
  context.check("picking Dark stores it and sets NSApp.appearance to dark",
                preferences.stringForKey("appearance") == "dark" &&
                    appearanceName() == std::string(platform::Appearance::kDarkAqua) &&
                    appearance.titleOfSelectedItem() == "Dark");
  choose(context, appearance, 1);
  context.check("picking Light sets NSApp.appearance to light",
                appearanceName() == std::string(platform::Appearance::kAqua));
  choose(context, appearance, 0);
  context.check("picking System clears the preference and the app appearance",
                !preferences.contains("appearance") && !appearanceName());
  // Written directly because the pop-up offers no such item. Only the controller's reading is
  // checked, and the key is removed afterwards so the odd value does not stay behind.
  preferences.set("appearance", platform::Json("purple"));
  context.check("unknown appearance value means System", controller.appearanceChoice() == "system");
  preferences.remove("appearance");
}

}  // namespace

// The pop-up checks expect an appearance still at its default, so no step added before them may
// change it.
void runGeneralChecks(SettingsSelfTestContext& context) {
  languages(context);
  waveformSizes(context);
  memoryModes(context);
  scripts(context);
  positions(context);
  appearances(context);
}

}  // namespace tavrin
