// The preferences the controller owns: language, script, memory policy,
// appearance, the Dock icon and open at login. Every change through a setter
// is logged as "settings" "change"; values outside the allowed lists are
// neither stored nor logged, and stored ones read as their defaults.
#include "controller/dictation.h"

#include <cctype>

#include "platform/desktop/login_item.h"
#include "platform/keyboard/key_words.h"
#include "text/correction_store.h"

namespace tavrin {

namespace {

// Absent JSON and JSON that is not a string both come back empty, so the setters need only one
// test before they use the choice a menu row carried.
std::optional<std::string> representedText(const std::optional<platform::Json>& object) {
  if (!object || !object->is_string()) return std::nullopt;
  return object->get<std::string>();
}

}  // namespace

// Serves the changes that are one key and one value. The setters call it after the preference is
// written; the microphone change logs itself because it adds a device field.
void Dictation::logSettingsChange(const std::string& key, const DiagnosticValue& value) {
  diag.log(DiagnosticLevel::info, "settings", "change", {{"key", DiagnosticValue::s(key)}, {"value", value}});
}

// False while a take is recorded or processed, while quitting, and while the engine, the indicator
// preview or the microphone test reports itself busy. A hook that is not set blocks nothing. The
// language, script, memory and microphone setters ask this; appearance, Dock and login do not, so
// those can change during a recording.
bool Dictation::canChangeSettings() const {
  if (recording_ || child_ || lifecycle.terminating) return false;
  if (services.engine.blocksSettings && services.engine.blocksSettings()) return false;
  if (services.indicator.previewRunning && services.indicator.previewRunning()) return false;
  if (services.capture.microphoneTestActive && services.capture.microphoneTestActive()) return false;
  return true;
}

// Returns the stored code only while it is among the choices offered now. Otherwise "ta-context"
// reads as "ta" and any other code as "auto"; without the hook the list is empty, so that rule
// covers every code. The stored text is left alone, so a code that is offered again later takes
// effect again.
std::string Dictation::language() const {
  const std::string stored = storedText("language").value_or("auto");
  const auto choices = services.models.languageChoices ? services.models.languageChoices()
                                                : std::vector<std::pair<std::string, std::string>>{};
  for (const auto& [code, name] : choices) {
    if (code == stored) return stored;
  }
  return stored == "ta-context" ? "ta" : "auto";
}

void Dictation::setLanguage(const std::optional<platform::Json>& representedObject) {
  const auto code = representedText(representedObject);
  if (!canChangeSettings() || !code) return;
  const auto choices = services.models.languageChoices ? services.models.languageChoices()
                                                : std::vector<std::pair<std::string, std::string>>{};
  const bool offered = std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.first == *code; });
  // Compared with the language in effect, not the raw stored text, so picking the row already
  // marked writes and logs nothing.
  if (!offered || *code == language()) return;
  preferences.set("language", *code);
  logSettingsChange("language", DiagnosticValue::s(*code));
  const std::string name = services.models.languageName ? services.models.languageName() : *code;
  refresh("Language: " + name, readyHint(), StatusTone::ready);
}

// An optional without a value equals no string, so an unset preference and an unknown text both
// read as "mixed".
std::string Dictation::scriptMode() const { return storedText("scriptMode") == "native" ? "native" : "mixed"; }

void Dictation::setScriptMode(const std::optional<platform::Json>& representedObject) {
  if (!canChangeSettings() || !paths.supportsMode()) return;
  const auto mode = representedText(representedObject);
  // The allowed texts are tested before the comparison because scriptMode() would read an unknown
  // text as "mixed" and hide the difference.
  if (!mode || (*mode != "mixed" && *mode != "native") || *mode == scriptMode()) return;
  preferences.set("scriptMode", *mode);
  logSettingsChange("scriptMode", DiagnosticValue::s(*mode));
  refresh("Ready", readyHint(), StatusTone::ready);
}

// Unset or unknown text reads as warm; only the exact "low-memory" selects the other policy.
MemoryPolicy Dictation::memoryPolicy() const {
  return storedText("memoryPolicy") == "low-memory" ? MemoryPolicy::lowMemory : MemoryPolicy::warm;
}

void Dictation::setMemoryPolicy(const std::optional<platform::Json>& representedObject) {
  const auto text = representedText(representedObject);
  if (!canChangeSettings() || !text || (*text != "warm" && *text != "low-memory")) return;
  const MemoryPolicy policy = *text == "warm" ? MemoryPolicy::warm : MemoryPolicy::lowMemory;
  // Policies are compared, not texts. With nothing stored the policy is already warm, so choosing
  // "warm" then returns here: nothing is stored, and no worker is started.
  if (policy == memoryPolicy()) return;
  preferences.set("memoryPolicy", *text);
  // The idle-unload clock belongs to the worker; it restarts from its own state.
  logSettingsChange("memoryPolicy", DiagnosticValue::s(*text));
  if (policy == MemoryPolicy::lowMemory) {
    refresh("Model unloads when idle", "Saves memory after 60 s idle", StatusTone::ready);
    return;
  }
  refresh("Model stays loaded", "Faster, uses more memory", StatusTone::ready);
  // Reached only on a change from low-memory to warm. The model is loaded at once rather than at
  // the next take, unless a worker already exists or this is a preview.
  const bool workerExists = services.engine.workerExists && services.engine.workerExists();
  if (workerExists || preview_) return;
  diag.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("warm-mode")}});
  if (services.engine.startWorker) services.engine.startWorker();
}

std::string Dictation::appearanceChoice() const {
  const auto stored = storedText("appearance");
  if (stored == "light" || stored == "dark") return *stored;
  return "system";
}

// The system choice is kept as the absence of the key, so any text other than "light" or "dark"
// removes it. The log line reads the choice back: an argument of "blue" is logged as "system".
void Dictation::setAppearanceChoice(const std::string& choice) {
  if (choice == "light" || choice == "dark") {
    preferences.set("appearance", choice);
  } else {
    preferences.remove("appearance");
  }
  logSettingsChange("appearance", DiagnosticValue::s(appearanceChoice()));
  applyAppearance();
}

void Dictation::applyAppearance() {
  const std::string choice = appearanceChoice();
  auto& app = platform::Application::shared();
  if (choice == "light") {
    app.setAppearance(platform::Appearance::aqua());
  } else if (choice == "dark") {
    app.setAppearance(platform::Appearance::darkAqua());
  } else {
    app.setAppearance(std::nullopt);
  }
}

bool Dictation::showInDock() const { return preferences.boolOr("showInDock", true); }

// An unset preference counts as shown, so the first toggle stores false.
void Dictation::toggleShowInDock() {
  const bool show = !showInDock();
  preferences.set("showInDock", show);
  logSettingsChange("showInDock", DiagnosticValue::b(show));
  auto& app = platform::Application::shared();
  app.setActivationPolicy(show ? platform::ActivationPolicy::regular : platform::ActivationPolicy::accessory);
  // The window is shown after the policy has changed and the app is active again; without the hook
  // neither the activation nor the window follows.
  if (services.windows.showSettings) {
    app.activate();
    services.windows.showSettings();
  }
}

// Asked of the platform each time and not kept in the preferences, so a change made outside the
// app is seen. Any status other than enabled reads as off.
bool Dictation::openAtLogin() const {
  return platform::LoginItem::mainApp().status() == platform::LoginItemStatus::enabled;
}

void Dictation::toggleOpenAtLogin() {
  auto& item = platform::LoginItem::mainApp();
  try {
    if (openAtLogin()) {
      item.unregisterItem();
    } else {
      item.registerItem();
    }
  } catch (const std::exception& error) {
    // A failure is logged and does not leave this method. The change line below is still written,
    // with the status read again, so a failed registration is logged as false and not as the value
    // wanted.
    diag.log(DiagnosticLevel::warn, "app", "open-at-login-failed",
             {{"error", DiagnosticValue::s(DiagnosticsLog::redact(error.what()))}});
  }
  logSettingsChange("openAtLogin", DiagnosticValue::b(openAtLogin()));
}

bool Dictation::historyEnabled() const { return !preview_ && preferences.boolForKey("historyEnabled"); }

// The override wins even in a preview; a preview otherwise gets its own folder, which keeps its
// corrections apart from the user's.
std::filesystem::path Dictation::correctionsURL() const {
  if (correctionsOverride) return *correctionsOverride;
  if (preview_) return tavrin::correctionsURL(previewCorrectionsFolder_);
  return tavrin::correctionsURL(paths.data());
}

// Null in a preview without an override, so callers must test the result before they use it.
platform::Pasteboard* Dictation::sharePasteboard() const {
  if (sharePasteboardOverride_) return sharePasteboardOverride_;
  return preview_ ? nullptr : &platform::Pasteboard::general();
}

std::filesystem::path Dictation::historyURL() const {
  return std::filesystem::path(paths.data()) / "Local History" / "history.json";
}

// Both stored texts go to resolve, which settles what applies; only the spec of its answer is used
// here.
ShortcutSpec Dictation::primaryShortcut() const {
  return ShortcutSpec::resolve(storedText("dictationShortcut"), storedText("primaryShortcut")).spec;
}

std::string Dictation::readyHint() const { return keyPhrase() + " to dictate"; }

std::string Dictation::keyPhrase() const {
  if (services.shortcuts.desktopKeyPhrase) {
    // An empty phrase counts as none, so the hint falls back to the shortcut's own wording and
    // never starts with a blank.
    if (auto phrase = services.shortcuts.desktopKeyPhrase(); phrase && !phrase->empty()) return *phrase;
  }
  return primaryShortcut().tapPhrase();
}

std::string Dictation::keyPhraseLower() const {
  std::string phrase = keyPhrase();
  // Only the first byte is lowered, so key names later in the phrase keep their capitals. The cast
  // is needed because std::tolower is undefined for a negative char.
  phrase[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(phrase[0])));
  return phrase;
}

std::string Dictation::pasteKeys() const {
  return services.target.pasteKeys ? services.target.pasteKeys() : platform::KeyWords::pasteKeys();
}

}  // namespace tavrin
