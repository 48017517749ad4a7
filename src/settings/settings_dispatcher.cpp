/*
 * Turns events from the settings controls into preference writes or calls to the hooks of other
 * subsystems. The constructor fills three tables of closures over the stored context; afterwards
 * an event looks up its sender's identifier, runs the closure found and ends in sync(), which
 * redraws the window from stored values. Menus take the third table instead, which decides the
 * items to enable. Pop-up choices are gated in one place, while switch handlers test the gate
 * themselves or leave it to the owner behind the hook.
 */
#include "settings/settings_dispatcher.h"

#include <charconv>

#include "foundation/diagnostics_log.h"
#include "settings/hook_read.h"

namespace tavrin {
namespace {

// Gives a number only when the whole text is one: "600" yields 600, while "30s" stops at the s and
// yields nothing, as do empty text, a lone sign and a value too large for long. The sign is taken
// off by hand because std::from_chars does not accept a leading plus.
std::optional<long> parseDecimal(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

// Doubles as the list of permitted limits: setRecordingLimit refuses a number that has no name
// here.
std::optional<std::string> limitName(long seconds) {
  switch (seconds) {
    case 30: return "30 seconds";
    case 120: return "2 minutes";
    case 600: return "10 minutes";
    case 1800: return "30 minutes";
    default: return std::nullopt;
  }
}

}  // namespace

// Identifier and preference key can differ: "history" flips "historyEnabled". The default says how
// a missing key reads, so the first flip of a row that defaults to on stores false.
const std::vector<SettingsDispatcher::FlipRow>& SettingsDispatcher::flipRows() {
  static const std::vector<FlipRow> rows = {
      {"showResultText", "showResultText", SwitchDefault::on},
      {"funLoadingWords", "funLoadingWords", SwitchDefault::on},
      {"checkForUpdates", "checkForUpdates", SwitchDefault::on},
      {"askAgain", "askAgainEnabled", SwitchDefault::on},
      {"numbersAsDigits", "numbersAsDigits", SwitchDefault::off},
      {"removeFillers", "removeFillers", SwitchDefault::off},
      {"history", "historyEnabled", SwitchDefault::off},
      {"tidyWords", "tidyWords", SwitchDefault::off},
  };
  return rows;
}

// Repeats the keys of choices_ by hand, so a new pop-up must be added in both places. The order
// has to live here because choices_ is a std::map and sorts its keys.
const std::vector<std::string>& SettingsDispatcher::popupIds() {
  static const std::vector<std::string> ids = {"language", "writeIn", "script",   "microphone", "recordingLimit",
                                               "appearance", "size",  "position", "shortcut",   "model"};
  return ids;
}

// The context must be in place before the tables are built, since their closures point into this
// object. For the same reason the dispatcher has to stay at its address while they are in use.
SettingsDispatcher::SettingsDispatcher(Context context) : context_(std::move(context)) { buildTables(); }

std::optional<std::string> SettingsDispatcher::itemValue(const platform::MenuItem& item) {
  if (const auto* text = item.representedAs<std::string>()) return *text;
  return std::nullopt;
}

void SettingsDispatcher::setItemValue(platform::MenuItem& item, const std::string& value) {
  item.setRepresentedObject(value);
}

bool SettingsDispatcher::canChangeSettings() const {
  return read<bool>(context_.controller.canChangeSettings, true);
}

void SettingsDispatcher::logSetting(const std::string& key, const DiagnosticValue& value) const {
  if (context_.log) {
    context_.log->log(DiagnosticLevel::info, "settings", "change", {{"key", DiagnosticValue::s(key)}, {"value", value}});
  }
}

// The default only matters while the key is absent; a stored false stays false even for a switch
// that defaults to on.
bool SettingsDispatcher::readFlag(const std::string& key, SwitchDefault absent) const {
  return context_.preferences.boolOr(key, absent == SwitchDefault::on);
}

void SettingsDispatcher::sync() const {
  if (context_.sync) context_.sync();
}

void SettingsDispatcher::call(const std::function<void(const std::string&)>& hook, const std::string& value) const {
  if (hook) hook(value);
}

void SettingsDispatcher::call(const std::function<void()>& hook) const {
  if (hook) hook();
}

void SettingsDispatcher::buildTables() {
  // Refers to a member, so the closures that capture it still reach the actions after this
  // function returns, and they look at a hook slot when the event comes.
  auto& a = context_.actions;
  // The microphone entry also passes on the selected title, because a name is remembered along
  // with the uid. The model entry does nothing, so choosing there only refreshes the window.
  choices_ = {
      {"language", [this, &a](const std::string& v, platform::PopUpButton&) { call(a.setLanguage, v); }},
      {"writeIn", [this, &a](const std::string& v, platform::PopUpButton&) { call(a.setWriteIn, v); }},
      {"script", [this, &a](const std::string& v, platform::PopUpButton&) { call(a.setScriptMode, v); }},
      {"microphone",
       [this](const std::string& v, platform::PopUpButton& p) { chooseMicrophone(v, p.titleOfSelectedItem()); }},
      {"recordingLimit", [this](const std::string& v, platform::PopUpButton&) { setRecordingLimit(v); }},
      {"appearance", [this, &a](const std::string& v, platform::PopUpButton&) { call(a.setAppearanceChoice, v); }},
      {"size", [this, &a](const std::string& v, platform::PopUpButton&) { call(a.setIndicatorSize, v); }},
      {"position", [this, &a](const std::string& v, platform::PopUpButton&) { call(a.setIndicatorPosition, v); }},
      {"shortcut", [this](const std::string& v, platform::PopUpButton&) { chooseBackupShortcut(v); }},
      {"model", [](const std::string&, platform::PopUpButton&) {}},
  };
  // keepLoaded takes its new value from the button's state; the other handlers ignore the button
  // and toggle what is stored or call their owner.
  switches_ = {
      {"showInDock", [this, &a](platform::Button&) { call(a.toggleShowInDock); }},
      {"openAtLogin", [this, &a](platform::Button&) { call(a.toggleOpenAtLogin); }},
      {"pauseMedia", [this](platform::Button&) { togglePauseMedia(); }},
      {"builtInMicWithBluetooth", [this](platform::Button&) { toggleBuiltInOverBluetooth(); }},
      {"textRules", [this, &a](platform::Button&) { call(a.toggleTextRules); }},
      {"spokenSymbolsEverywhere", [this, &a](platform::Button&) { call(a.toggleSpokenSymbolsEverywhere); }},
      {"punctuation", [this, &a](platform::Button&) { call(a.togglePunctuation); }},
      {"keepLoaded",
       [this](platform::Button& sender) { setKeepLoaded(sender.state() == platform::ControlState::on); }},
  };
  for (const auto& row : flipRows()) {
    switches_[row.id] = [this, row](platform::Button&) { flip(row.key, row.absent); };
  }
  // Puts the change gate in front of a rule; while the gate is closed the rule itself is not
  // evaluated.
  auto gateAnd = [this](std::function<bool()> more) {
    return [this, more] { return canChangeSettings() && more(); };
  };
  const auto& r = context_.reads;
  // The two folder actions skip the gate, so they stay available during a recording if the folder
  // exists. An action without an entry here depends on the gate alone.
  actionRules_ = {
      {"manageFailedAudio", gateAnd([this, &r] {
         return !context_.previewOnly &&
                (read<bool>(r.sessionFailedAudio, false) || read<int>(r.managedRecoveryCount, 0) > 0);
       })},
      {"showRecoveredAudio", [&r] { return read<bool>(r.recoveryFolderExists, false); }},
      {"showEmergencyAudio", [&r] { return read<bool>(r.emergencyFolderExists, false); }},
      {"armCalibration", gateAnd([this] { return !context_.previewOnly; })},
      {"showCalibration",
       gateAnd([this] { return !context_.preferences.stringForKey("savedCalibration").value_or("").empty(); })},
      {"trashCalibration",
       gateAnd([this] { return !context_.preferences.stringForKey("savedCalibration").value_or("").empty(); })},
      {"reviewRaw", gateAnd([&r] { return read<bool>(r.hasRawReview, false); })},
  };
}

// Each way out calls sync(), because the pop-up already shows the new choice and must return to
// the stored one after a refusal.
void SettingsDispatcher::settingsChoice(platform::PopUpButton& sender) {
  if (!canChangeSettings()) return sync();
  const auto* item = sender.selectedItem();
  const auto value = item ? itemValue(*item) : std::nullopt;
  if (!value) return sync();
  auto it = choices_.find(sender.identifier());
  if (it != choices_.end()) it->second(*value, sender);
  sync();
}

void SettingsDispatcher::settingsSwitched(platform::Button& sender) {
  const std::string& id = sender.identifier();
  if (id.empty()) return sync();
  // Word pack switches carry their pack in the identifier and are handled before the table lookup:
  // "pack-abc" passes "abc" to the hook, 5 being the length of the prefix.
  if (id.rfind("pack-", 0) == 0) {
    if (context_.actions.toggleWordPack) context_.actions.toggleWordPack(id.substr(5));
    return sync();
  }
  auto it = switches_.find(id);
  if (it != switches_.end()) it->second(sender);
  sync();
}

bool SettingsDispatcher::settingsActionEnabled(const std::string& action) const {
  auto it = actionRules_.find(action);
  if (it != actionRules_.end()) return it->second();
  return canChangeSettings();
}

void SettingsDispatcher::popSettingsMenu(platform::Button& sender, platform::ActionTarget* target) {
  const auto* items = context_.registry ? context_.registry->menu(sender.identifier()) : nullptr;
  if (sender.identifier().empty() || !items) return;
  // Reached only once the sender is known to have a menu, so an unknown button leaves the open
  // menu alone.
  if (lastMenu_) lastMenu_->close();
  auto menu = std::make_shared<platform::Menu>();
  // Keeps automatic enabling, as AppKit menus do it, from overriding the states set below. Those
  // are worked out once per opening and do not follow later changes.
  menu->autoenablesItems = false;
  menu->identifier = sender.identifier();
  for (const auto& entry : *items) {
    auto* item = menu->addItem(entry.title, entry.action, "");
    item->setTarget(target);
    item->setEnabled(settingsActionEnabled(entry.action));
  }
  // Four points under the button's bottom edge, whichever way its y runs.
  const double below = sender.isFlipped() ? sender.bounds().height() + 4 : -4;
  // Kept before popUp so that the dispatcher already owns the menu while it is shown.
  lastMenu_ = menu;
  menu->popUp(platform::Point{0, below}, sender);
}

// Nothing is written until the text has passed both parsing and limitName. "600" is stored as 600
// and announced as "10 minutes"; "45" parses but has no name, so it changes nothing.
void SettingsDispatcher::setRecordingLimit(const std::string& value) {
  if (!read<bool>(context_.reads.supportsLongDictation, false) || !canChangeSettings()) return;
  const auto seconds = parseDecimal(value);
  if (!seconds) return;
  const auto name = limitName(*seconds);
  if (!name) return;
  context_.preferences.set("recordingLimit", *seconds);
  context_.preferences.remove("experimentalLong");
  logSetting("recordingLimit", DiagnosticValue::i(*seconds));
  const std::string hint = *seconds == 30
                               ? read<std::string>(context_.controller.tapPhrase, "Tap the shortcut") + " to dictate"
                               : "Typed when you stop, a few seconds later";
  if (context_.controller.showStatus) context_.controller.showStatus("Recording limit: " + *name, hint);
}

void SettingsDispatcher::chooseMicrophone(const std::string& uid, const std::string& title) {
  // Must be read before the new uid is written below; afterwards the comparison would always
  // match. Choosing the stored microphone again keeps its remembered name instead of taking the
  // item's title.
  const std::string stored = context_.preferences.stringForKey("microphoneUID").value_or("");
  const std::string name =
      uid == stored && context_.actions.chosenMicrophoneName ? context_.actions.chosenMicrophoneName() : title;
  context_.preferences.set("microphoneUID", uid);
  call(context_.actions.forgetSilentInputs);
  if (context_.actions.rememberMicrophoneName) context_.actions.rememberMicrophoneName(uid, name);
  // The uid itself stays out of the log: an empty one is written as "system-default", another as
  // "custom" with a label derived from the name.
  if (context_.log) {
    context_.log->log(DiagnosticLevel::info, "settings", "change",
                      {{"key", DiagnosticValue::s("microphoneUID")},
                       {"value", DiagnosticValue::s(uid.empty() ? "system-default" : "custom")},
                       {"device", DiagnosticValue::s(uid.empty() ? "default" : DiagnosticsLog::deviceLabel(name))}});
  }
  if (context_.controller.showStatus) context_.controller.showStatus("Microphone changed", "Used from your next recording");
}

void SettingsDispatcher::chooseBackupShortcut(const std::string& value) {
  const bool wantsAlternative = value == "d";
  // switchShortcut flips the setting rather than setting it, so calling it when the wanted
  // shortcut is already active would switch away from it.
  if (wantsAlternative == context_.preferences.boolForKey("alternativeShortcut")) return;
  // In a preview only the preference and the idle line change; the hook, which would register hot
  // keys, is not called.
  if (!context_.previewOnly) return call(context_.actions.switchShortcut);
  context_.preferences.set("alternativeShortcut", wantsAlternative);
  call(context_.controller.showIdleStatus);
}

void SettingsDispatcher::flip(const std::string& key, SwitchDefault absent) {
  if (!canChangeSettings()) return;
  context_.preferences.set(key, !readFlag(key, absent));
  // Reads the key again, so the log shows what the store holds after the write.
  logSetting(key, DiagnosticValue::b(readFlag(key, absent)));
}

void SettingsDispatcher::togglePauseMedia() {
  if (!canChangeSettings() || !context_.mediaControlCompiled) return;
  // The current state comes from the hook, not from the key written below; with no hook it counts
  // as off, and the toggle stores true.
  const bool now = read<bool>(context_.reads.pauseMediaEnabled, false);
  context_.preferences.set("pauseMedia", !now);
  logSetting("pauseMedia", DiagnosticValue::b(!now));
}

void SettingsDispatcher::toggleBuiltInOverBluetooth() {
  // flip tests the gate too but returns silently, so without this test a refused change would
  // still run the note's refresh.
  if (!canChangeSettings()) return;
  flip("builtInMicWithBluetooth", SwitchDefault::on);
  call(context_.actions.syncMicrophoneRuleNote);
}

void SettingsDispatcher::setKeepLoaded(bool on) { call(context_.actions.setMemoryPolicy, on ? "warm" : "low-memory"); }

}  // namespace tavrin
