// The status menu and the status item's clicks: header, take commands,
// language, mode and microphone choices with their current values, History,
// Settings and Quit. A fresh plan is built on every refresh, so stale take
// commands never linger; the microphone submenu is filled when it opens.
#include <algorithm>

#include "controller/dictation.h"
#include "controller/status_presenter.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/ui/application.h"

namespace tavrin {

namespace {

// Fills the four texts and leaves every other field at its MenuRow default; callers set the mark,
// value, submenu or enabled state on the returned row.
MenuRow item(std::string identifier, std::string title, std::string action, std::string key = "") {
  MenuRow row;
  row.identifier = std::move(identifier);
  row.title = std::move(title);
  row.action = std::move(action);
  row.keyEquivalent = std::move(key);
  return row;
}

// Built on the first call and then shared by reference. The ids are both the row identifiers and
// the texts stored as "dictationStyle", so a new style must also be admitted by the checks in
// buildStatusMenu and modeMenu.
const std::vector<std::pair<std::string, std::string>>& styles() {
  static const std::vector<std::pair<std::string, std::string>> list = {{"default", "Default"}, {"prompt", "Prompt"}};
  return list;
}

}  // namespace

// Only reads state and returns a plan, so it can run on every status refresh. Row order here is
// the order in the menu.
StatusMenuPlan Dictation::buildStatusMenu() const {
  StatusMenuPlan plan;
  plan.header = MenuHeader{"●  ", statusLine.tone, statusLine.headline, statusLine.hint};
  auto header = item("header", statusLine.headline, "statusClicked");
  header.toolTip = statusLine.status;
  plan.rows.push_back(header);
  if (recording_) {
    auto stop = item("stop", checks.calibrationActive ? "Stop calibration" : "Stop and type", "toggle");
    // A preview still shows the take commands but cannot run them.
    stop.enabled = !preview_;
    plan.rows.push_back(stop);
  }
  // Covers a wider span than the stop row: once recording has ended and the take is being
  // processed, Cancel stays although Stop is gone. If both states hold, the recording title wins.
  if (recording_ || child_) {
    auto cancelRow = item("cancel", recording_ ? "Cancel recording" : "Cancel", "cancel");
    cancelRow.enabled = !preview_;
    plan.rows.push_back(cancelRow);
  }
  plan.rows.push_back(MenuRow::separator());

  auto languageRow = item("language", "Language", "");
  languageRow.value = services.models.languageName ? services.models.languageName() : language();
  languageRow.submenu = languageMenu();
  plan.rows.push_back(languageRow);

  // The Mode row appears only when the hook is set and reports an endpoint; otherwise the stored
  // style stays untouched and simply has no row.
  if (services.models.gemmaEndpoint && services.models.gemmaEndpoint()) {
    auto mode = item("mode", "Mode", "");
    const std::string current = storedText("dictationStyle").value_or("default");
    // An unknown stored style is shown as "Default", the same reading modeMenu uses for its mark.
    const std::string id = current == "prompt" ? "prompt" : "default";
    mode.value = id == "prompt" ? "Prompt" : "Default";
    mode.submenu = modeMenu();
    plan.rows.push_back(mode);
  }

  auto microphone = item("microphone", "Microphone", "");
  microphone.value = microphoneValue();
  // One row without an action stands in here, so a plan rebuilt on each refresh does not have to
  // list the input devices; microphoneRows gives the real choices.
  microphone.submenu = std::vector<MenuRow>{item("system-default", "System default", "")};
  plan.rows.push_back(microphone);

  plan.rows.push_back(item("history", "History…", "showHistory"));
  plan.rows.push_back(MenuRow::separator());
  plan.rows.push_back(item("settings", "Settings…", "showSettings", ","));
  plan.rows.push_back(item("quit", "Quit Tavrin", "quit", "q"));
  return plan;
}

// The mark follows language(), not the raw preference, so a stored code that is no longer offered
// marks its fallback row. Each row carries its code as the represented object, which is what
// setLanguage reads back. Without the hook the submenu is empty.
std::vector<MenuRow> Dictation::languageMenu() const {
  std::vector<MenuRow> rows;
  if (!services.models.languageChoices) return rows;
  const std::string current = language();
  for (const auto& [code, name] : services.models.languageChoices()) {
    auto row = item("language-" + code, name, "setLanguage");
    row.representedObject = code;
    row.marked = code == current;
    // Holds for the moment the plan was built. The setter asks again, since a take can begin while
    // the menu is open.
    row.enabled = canChangeSettings();
    rows.push_back(row);
  }
  return rows;
}

std::vector<MenuRow> Dictation::modeMenu() const {
  const bool configured = services.models.gemmaEndpoint && services.models.gemmaEndpoint();
  std::string current = storedText("dictationStyle").value_or("default");
  // Without an endpoint the default is marked whatever is stored, and the preference itself is not
  // rewritten.
  if (!configured || (current != "default" && current != "prompt")) current = "default";
  std::vector<MenuRow> rows;
  for (const auto& [id, title] : styles()) {
    auto row = item(id, title, "setStyle");
    row.representedObject = id;
    row.marked = id == current;
    row.enabled = canChangeSettings();
    rows.push_back(row);
  }
  return rows;
}

// An unset and an empty identifier both mean the system default; setMicrophone stores the empty
// one when that row is chosen.
std::string Dictation::microphoneValue() const {
  const std::string uid = storedText("microphoneUID").value_or("");
  return uid.empty() ? "System default" : chosenMicrophoneName();
}

// Not const, because listing the devices also records their names. That lets a chosen microphone
// keep its proper name in the menu after it is unplugged.
std::vector<MenuRow> Dictation::microphoneRows() {
  const auto inputs = services.capture.availableMicrophones ? services.capture.availableMicrophones() : std::vector<InputDeviceEntry>{};
  for (const auto& input : inputs) devices.microphoneNames[input.uid] = input.name;
  const std::string chosen = storedText("microphoneUID").value_or("");
  const bool enabled = canChangeSettings();
  auto choice = [&](const std::string& uid, const std::string& title) {
    // The empty identifier needs a row identifier of its own, but the represented object stays
    // empty, since that is the value the preference takes.
    auto row = item(uid.empty() ? "system-default" : uid, title, "chooseMicrophone");
    row.representedObject = uid;
    row.marked = uid == chosen;
    row.enabled = enabled;
    return row;
  };
  std::vector<MenuRow> rows = {choice("", "System default")};
  for (const auto& input : inputs) rows.push_back(choice(input.uid, input.name));
  const bool present = std::any_of(inputs.begin(), inputs.end(), [&](const auto& d) { return d.uid == chosen; });
  // A chosen device that is missing still gets a row, so the menu always has a marked choice. With
  // inputs A and B and C chosen, the rows are System default, A, B and C with the "not connected"
  // suffix, the last one marked.
  if (!chosen.empty() && !present) rows.push_back(choice(chosen, notConnectedTitle(chosenMicrophoneName())));
  return rows;
}

void Dictation::chooseMicrophone(const std::optional<std::string>& uid, const std::string& title) {
  // A missing identifier is ignored, while an empty one is a valid choice: the system default.
  if (!canChangeSettings() || !uid) return;
  const std::string current = storedText("microphoneUID").value_or("");
  // Choosing the current device again uses its known name, because the row's title may carry the
  // "not connected" suffix. Remembering that title would add the suffix a second time when the
  // menu next opens.
  setMicrophone(*uid, *uid == current ? chosenMicrophoneName() : title);
}

// Stores without asking canChangeSettings; chooseMicrophone does that first, and another caller
// has to do the same.
void Dictation::setMicrophone(const std::string& uid, const std::string& name) {
  preferences.set("microphoneUID", uid);
  if (services.capture.forgetSilentInputs) services.capture.forgetSilentInputs();
  // The name goes to the hook or to the controller's map, not to both.
  if (services.capture.rememberMicrophoneName) {
    services.capture.rememberMicrophoneName(uid, name);
  } else {
    devices.microphoneNames[uid] = name;
  }
  // The device identifier itself stays out of the log: only "system-default" or "custom" is
  // written, and the name goes through deviceLabel.
  diag.log(DiagnosticLevel::info, "settings", "change",
           {{"key", DiagnosticValue::s("microphoneUID")},
            {"value", DiagnosticValue::s(uid.empty() ? "system-default" : "custom")},
            {"device", DiagnosticValue::s(uid.empty() ? "default" : DiagnosticsLog::deviceLabel(name))}});
  refresh("Microphone changed", "Used from your next recording", StatusTone::ready);
}

// Names seen in this run come first, then the stored name, then a general wording, so the result
// always has something to show for a device not yet listed.
std::string Dictation::chosenMicrophoneName() const {
  const std::string uid = storedText("microphoneUID").value_or("");
  const auto known = devices.microphoneNames.find(uid);
  if (known != devices.microphoneNames.end()) return known->second;
  if (const auto stored = storedText("microphoneName")) return *stored;
  return "Selected microphone";
}

std::string Dictation::notConnectedTitle(const std::string& name) { return name + " (not connected)"; }

void Dictation::statusItemClicked() {
  const auto& event = platform::AppLifecycle::shared().currentEvent();
  using Event = platform::ApplicationEvent;
  // A right click, or a click with Control or Option held, asks for the menu; any other click
  // toggles the quick controls.
  const bool menuClick = event.type == Event::Type::rightMouseUp ||
                         (event.modifierFlags & (Event::controlKey | Event::optionKey)) != 0;
  if (menuClick) {
    // Closed before the menu opens, so the two are not on screen together.
    if (services.windows.closeQuickControls) services.windows.closeQuickControls();
    presenter_->openStatusMenu();
    return;
  }
  const bool shown = services.windows.quickControlsShown && services.windows.quickControlsShown();
  if (shown) {
    if (services.windows.closeQuickControls) services.windows.closeQuickControls();
  } else if (services.windows.showQuickControls) {
    services.windows.showQuickControls();
  }
}

void Dictation::showHistory() {
  if (preview_) return;
  std::error_code error;
  // The error_code form of exists returns false on a failure instead of throwing, so an unreadable
  // path leads to the alert below. The file must exist as well as the setting be on: with no
  // history written yet, the alert appears too.
  if (historyEnabled() && std::filesystem::exists(historyURL(), error) && services.windows.showLocalHistory) {
    services.windows.showLocalHistory();
    return;
  }
  AlertRequest alert;
  alert.message = "History";
  const bool have = !take.lastTranscript().empty();
  alert.informativeText = std::string(have ? "Your last dictation. " : "Nothing yet. ") +
                          "To keep more, turn on Keep history in Settings → Text.";
  // The answer is the button's position, so this order and the tests on 1 and 2 below must change
  // together. With no transcript only Close, position 0, is offered and neither command runs.
  alert.buttons = have ? std::vector<std::string>{"Close", "Copy", "Correct last…"} : std::vector<std::string>{"Close"};
  if (have) alert.accessoryText = take.lastTranscript();
  platform::Application::shared().activate();
  const int answer = presenter_->runAlert(alert);
  if (answer == 1) perform("copyLastTranscript");
  if (answer == 2) perform("showCorrectLast");
}

}  // namespace tavrin
