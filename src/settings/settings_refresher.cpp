/*
 * Copies preferences and owner readings onto the registered settings controls in one pass, started
 * by `syncSettings`. The dispatcher is asked once whether settings may change, and that answer,
 * the gate, goes to the helpers. Values are gathered by identifier first and matched with
 * registered controls afterwards. Order matters: the helpers set whole groups of controls to the
 * gate, later lines make exceptions by identifier, and steps added by pages run at fixed points in
 * between.
 */
#include "settings/settings_refresher.h"
#include "settings/hook_read.h"

#include <algorithm>

namespace tavrin {
namespace {

using platform::ControlState;

ControlState stateOf(bool on) { return on ? ControlState::on : ControlState::off; }

void setText(platform::TextField* label, const std::string& text) {
  if (label && label->stringValue() != text) label->setStringValue(text);
}

void enable(platform::Control* control, bool enabled) {
  if (control) control->setEnabled(enabled);
}

}  // namespace

// The keys must equal the pop-up identifiers and the values the item values, since `syncPopups`
// compares both as text. That is why the recording limit is converted: 30 seconds becomes "30".
std::map<std::string, std::string> SettingsRefresher::popupValues() const {
  const auto& r = dispatcher_.context().reads;
  return {
      {"language", read<std::string>(r.language, "auto")},
      {"writeIn", read<std::string>(r.writeIn, "")},
      {"script", read<std::string>(r.scriptMode, "mixed")},
      {"microphone", read<std::string>(r.microphoneUID, "")},
      {"recordingLimit", std::to_string(read<int>(r.recordingLimitSeconds, 30))},
      {"appearance", read<std::string>(r.appearanceChoice, "system")},
      {"size", read<std::string>(r.indicatorSize, "comfort")},
      {"position", read<std::string>(r.indicatorPosition, "top")},
      {"shortcut", dispatcher_.context().preferences.boolForKey("alternativeShortcut") ? "d" : "space"},
      {"model", "flex-mixed"},
  };
}

// Fills in the dispatcher's plain rows first, then the switches that need a reading of their own;
// a later entry replaces an earlier one with the same identifier.
std::map<std::string, bool> SettingsRefresher::switchStates() const {
  const auto& r = dispatcher_.context().reads;
  std::map<std::string, bool> states;
  for (const auto& row : SettingsDispatcher::flipRows()) states[row.id] = dispatcher_.readFlag(row.key, row.absent);
  states["builtInMicWithBluetooth"] =
      r.builtInOverBluetooth ? r.builtInOverBluetooth() : dispatcher_.readFlag("builtInMicWithBluetooth", SwitchDefault::on);
  states["pauseMedia"] = read<bool>(r.pauseMediaEnabled, false);
  // Counts as on while the installation still runs, so the switch does not drop back to off
  // meanwhile; `syncSwitches` keeps it disabled for that time.
  states["punctuation"] = read<bool>(r.punctuationEnabled, false) || read<bool>(r.punctuationInstalling, false);
  states["textRules"] = dispatcher_.readFlag("textRulesEnabled", SwitchDefault::off);
  states["spokenSymbolsEverywhere"] = dispatcher_.readFlag("spokenSymbolsEverywhere", SwitchDefault::off);
  states["keepLoaded"] = read<bool>(r.memoryPolicyWarm, true);
  return states;
}

std::string SettingsRefresher::modelNote() const {
  const auto& r = dispatcher_.context().reads;
  std::string state = "not loaded";
  // The order of the tests settles overlaps: a worker that is ready but stopping reads
  // "unloading", and one that exists without being ready reads "loading".
  if (read<bool>(r.workerStopping, false)) state = "unloading";
  else if (read<bool>(r.workerReady, false)) state = "loaded";
  else if (read<bool>(r.workerExists, false)) state = "loading";
  return "Model: " + read<std::string>(r.asrName, "Speech model") + " · " + state;
}

void SettingsRefresher::syncSettings() const {
  const auto* registry = dispatcher_.context().registry;
  // The helpers below use the registry without checking it, so this return must stay ahead of
  // them.
  if (!registry) return;
  const bool gate = dispatcher_.canChangeSettings();
  syncPopups(gate);
  // Sets the whole group of buttons to the gate, so it must run before the lines and page steps
  // that give single buttons another state; moved later, it would undo them.
  syncButtons(gate);
  syncModes(gate);
  registry->runSyncSteps(SettingsSyncStep::modelRows);
  registry->runSyncSteps(SettingsSyncStep::shortcutRow);
  syncSwitches(gate);
  const auto& r = dispatcher_.context().reads;
  const bool preview = dispatcher_.context().previewOnly;
  const bool historyExists = read<bool>(r.historyFileExists, false);
  for (const char* id : {"showHistory", "clearHistory", "privacyClear"}) enable(registry->button(id), gate && historyExists);
  enable(registry->button("correctLast"), gate && read<bool>(r.hasLastTranscript, false));
  // A running test keeps its button usable with the gate closed, because the same button stops it:
  // gate false and testing true gives an enabled "Stop", except in preview.
  const bool testing = read<bool>(r.microphoneTestRunning, false);
  if (auto* test = registry->button("microphoneTest")) {
    test->setEnabled(!preview && (gate || testing));
    const std::string label = testing ? "Stop" : "Test";
    if (test->label() != label) test->setLabel(label);
    test->updateLook();
  }
  // With the gate open and no preview, exactly one of the two is enabled: load without a worker,
  // unload with one, even while that worker is still loading.
  const bool worker = read<bool>(r.workerExists, false);
  enable(registry->button("load"), gate && !worker && !preview);
  enable(registry->button("unload"), gate && worker && !preview);
  // These stay usable whatever the gate says, so they are enabled again after `syncButtons` may
  // have disabled them.
  for (const char* id : {"diagnostics", "licenses", "modelCredits", "privacyFiles", "recoveryMenu"}) {
    enable(registry->button(id), true);
  }
  registry->runSyncSteps(SettingsSyncStep::updateRow);
  enable(registry->button("exportDiagnostics"), !preview && !read<bool>(r.exportingDiagnostics, false));
  // Preview has to win over the gate, so this follows the lines that apply the gate to the same
  // controls.
  if (preview) {
    enable(registry->button("permissions"), false);
    enable(registry->switchControl("punctuation"), false);
  }
  syncNotes();
  registry->runSyncSteps(SettingsSyncStep::pageExtras);
}

void SettingsRefresher::syncPopups(bool gate) const {
  const auto& context = dispatcher_.context();
  const auto values = popupValues();
  // The "custom" item is visible only while it is the current position.
  if (auto* position = context.registry->popup("position")) {
    const int custom = position->indexOfItemMatching(
        [](const platform::MenuItem& item) { return SettingsDispatcher::itemValue(item) == "custom"; });
    if (custom >= 0) position->itemAt(custom)->setHidden(values.at("position") != "custom");
  }
  for (const auto& [id, popup] : context.registry->popups()) {
    auto value = values.find(id);
    // A pop-up without an entry in `values` looks for the item that carries no value; otherwise
    // the texts must be equal. Without a match the selection stays as it was.
    const std::optional<std::string> wanted =
        value == values.end() ? std::nullopt : std::optional<std::string>(value->second);
    const int match = popup->indexOfItemMatching([&](const platform::MenuItem& item) {
      const auto text = SettingsDispatcher::itemValue(item);
      return text ? text == wanted : !wanted;
    });
    if (match >= 0 && match != popup->indexOfSelectedItem()) popup->selectItemAt(match);
    bool enabled = gate;
    if (id == "script") enabled = gate && read<bool>(context.reads.supportsMode, false);
    if (id == "recordingLimit") enabled = gate && read<bool>(context.reads.supportsLongDictation, false);
    if (id == "model") enabled = false;
    popup->setEnabled(enabled);
  }
}

void SettingsRefresher::syncButtons(bool gate) const {
  for (const auto& [id, button] : dispatcher_.context().registry->buttons()) button->setEnabled(gate);
}

void SettingsRefresher::syncModes(bool gate) const {
  const auto& context = dispatcher_.context();
  const std::string mode = read<std::string>(context.reads.dictationStyle, "default");
  for (const auto& segment : context.registry->modeButtons()) {
    // The prefix ties a segment to its style: "prompt" picks "mode-prompt". A style without a
    // segment leaves none chosen.
    const bool chosen = segment->identifier() == "mode-" + mode;
    segment->setChosen(chosen);
    segment->setNeedsDisplay();
    segment->accessibility().value = chosen ? "selected" : "";
    segment->setEnabled(gate);
    segment->setAlphaValue(gate ? 1.0 : 0.5);
  }
  const std::string hint = mode == "default" ? defaultModeHint : mode == "prompt" ? promptModeHint : "";
  setText(context.registry->label(SettingsLabel::modeHint), hint);
}

void SettingsRefresher::syncSwitches(bool gate) const {
  const auto& context = dispatcher_.context();
  const auto* registry = context.registry;
  for (const auto& [id, control] : registry->switches()) control->setEnabled(gate);
  enable(registry->switchControl("punctuation"), gate && !read<bool>(context.reads.punctuationInstalling, false));
  if (auto* dock = registry->switchControl("showInDock")) {
    dock->setState(stateOf(dispatcher_.readFlag("showInDock", SwitchDefault::on)));
  }
  if (auto* login = registry->switchControl("openAtLogin")) {
    login->setState(stateOf(read<bool>(context.reads.openAtLogin, false)));
  }
  for (const auto& [id, on] : switchStates()) {
    if (auto* control = registry->switchControl(id)) control->setState(stateOf(on));
  }
  // A word pack is on unless it is listed as off: with packs "law" and "music" and "music" listed,
  // "pack-law" shows on and "pack-music" off.
  const auto off = read<std::vector<std::string>>(context.reads.wordPacksOff, {});
  for (const auto& pack : read<std::vector<std::string>>(context.reads.wordPacks, {})) {
    if (auto* control = registry->switchControl("pack-" + pack)) {
      control->setState(stateOf(std::find(off.begin(), off.end(), pack) == off.end()));
    }
  }
}

void SettingsRefresher::syncNotes() const {
  const auto& context = dispatcher_.context();
  setText(context.registry->label(SettingsLabel::status),
          "Now: " + read<std::string>(context.controller.statusText, ""));
  setText(context.registry->label(SettingsLabel::model), modelNote());
}

}  // namespace tavrin
