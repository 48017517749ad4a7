/*
 * Turns key presses into calls of the toggle hook and lets the user record a new primary shortcut.
 * Presses arrive as registered hot keys, as raw events from the key monitors, or as commands from
 * the desktop; pairing objects keep one press reported by two roads from counting twice. The
 * monitors feed the matcher when the primary is a lone modifier or its hot key could not be
 * registered. While the recorder is busy the monitors feed it instead, and outside preview the hot
 * keys are dropped until recording ends. Callbacks reach the object through a shared cell that the
 * destructor clears.
 */
#include "shortcut/dictation_shortcuts.h"

#include "foundation/diagnostics_log.h"
#include "platform/keyboard/key_words.h"
#include "platform/system_words.h"

namespace tavrin {

namespace {

using V = DiagnosticValue;

// What the recorder's refusal is called in the log.
std::string refusalToken(const std::string& reason) {
  // The reason arrives as display text, so each constant is given the same platform wording before
  // comparing. Comparing the raw constants would fall through to "other" wherever that wording
  // differs.
  if (reason == platform::KeyWords::fromMacNotation(ShortcutSpec::typingReason)) return "typing-key";
  if (reason == platform::SystemWords::say(ShortcutSpec::systemReason)) return "system-shortcut";
  return "other";
}

}  // namespace

// Nothing is registered or watched yet; that takes installHotKeyHandler, registerShortcut and
// installKeyMonitors. The keyboard is held by reference and used again in the destructor, so it
// must outlive this object. self_ is the cell whose weak pointers the callbacks hold.
DictationShortcuts::DictationShortcuts(platform::Keyboard& keyboard, platform::Preferences preferences,
                                       DictationShortcutsHooks hooks, DictationShortcutsOptions options)
    : keyboard_(keyboard),
      preferences_(std::move(preferences)),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      self_(std::make_shared<DictationShortcuts*>(this)) {}

DictationShortcuts::~DictationShortcuts() {
  // Work already handed to the main loop must find nobody home.
  *self_ = nullptr;
  if (handlerRef_) keyboard_.removeEventHandler(handlerRef_);
  dropHotKeys();
  removeMonitors();
}

// The returned sink keeps a reference, so the log must outlive every copy of it.
ShortcutLogSink DictationShortcuts::logTo(DiagnosticsLog& log) {
  return [&log](DiagnosticLevel level, std::string_view component, std::string_view event,
                const DiagnosticFields& fields) { log.log(level, component, event, fields); };
}

void DictationShortcuts::log(DiagnosticLevel level, std::string_view event, const DiagnosticFields& fields,
                             std::string_view component) {
  if (options_.log) {
    options_.log(level, component, event, fields);
    return;
  }
  DiagnosticsLog::shared().log(level, component, event, fields);
}

platform::RunLoop& DictationShortcuts::mainLoop() const {
  return options_.mainLoop ? *options_.mainLoop : platform::RunLoop::main();
}

platform::Clock& DictationShortcuts::clock() const {
  return options_.clock ? *options_.clock : mainLoop().clock();
}

// When a key event happened: its stamp where it lies on this clock's time line
// (not ahead of now, at most a few seconds back), else now. A main loop kept
// busy then still pairs a key with the toggle command by when each happened.
double DictationShortcuts::eventTime(const platform::KeyEvent& event) const {
  const double now = clock().now();
  if (!event.isStamped()) return now;
  const double at = event.timestamp();
  return at <= now && now - at <= kEventStampTrust ? at : now;
}

// The hook, when set, replaces the keyboard's own answer.
bool DictationShortcuts::trusted() const {
  return hooks_.isAccessibilityTrusted ? hooks_.isAccessibilityTrusted() : keyboard_.isAccessibilityTrusted();
}

void DictationShortcuts::toggle(std::string_view source) {
  if (hooks_.toggle) hooks_.toggle(source);
}

void DictationShortcuts::setStatus(ShortcutStatus status) {
  if (hooks_.setStatus) hooks_.setStatus(status);
}

void DictationShortcuts::syncRow() {
  if (hooks_.syncShortcutRow) hooks_.syncShortcutRow();
}

// ---------------------------------------------------------------------------
// Stored shortcut

std::optional<std::string> DictationShortcuts::preferenceText(const char* key) const {
  auto value = preferences_.object(key);
  // A value of another type counts as absent, so it is never parsed as a shortcut.
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The cache is keyed by the raw text of both preferences, so a change written elsewhere is picked
// up on the next call, while unchanged text is neither resolved nor logged again. After a
// migration the stored text differs from the key just cached, so the next call resolves once more
// and then settles.
ShortcutSpec DictationShortcuts::primaryShortcut() {
  mainThread_.check("DictationShortcuts");
  const auto stored = preferenceText(kStoredKey);
  const auto legacy = preferenceText(kLegacyKey);
  std::string cacheKey = stored.value_or("") + "|" + legacy.value_or("");
  if (shortcutCache_ && shortcutCache_->first == cacheKey) return shortcutCache_->second;

  auto resolution = ShortcutSpec::resolve(stored, legacy);
  if (!resolution.storedProblem.empty()) {
    log(DiagnosticLevel::warn, "stored-invalid",
        {{"reason", V::s(resolution.storedProblem)},
         {"fallback", V::s(resolution.migrated ? "legacy" : "default")},
         {"shortcut", V::s(resolution.spec.logName())}});
  }
  if (resolution.migrated) preferences_.set(kStoredKey, *resolution.migrated);
  shortcutCache_ = std::make_pair(std::move(cacheKey), resolution.spec);
  return resolution.spec;
}

void DictationShortcuts::setPrimaryShortcut(const ShortcutSpec& spec, std::string_view via) {
  mainThread_.check("DictationShortcuts");
  // validate returns a problem when there is one; such a shortcut is dropped before anything is
  // stored.
  if (ShortcutSpec::validate(spec)) return;
  // Stored before the rest because registerShortcut and the status line below read the shortcut
  // back through primaryShortcut. The legacy key is kept only for a shortcut that matches a preset
  // and is removed otherwise, so it cannot name a different one.
  preferences_.set(kStoredKey, spec.json());
  if (auto preset = PrimaryShortcut::matching(spec)) {
    preferences_.set(kLegacyKey, std::string(preset->rawValue()));
  } else {
    preferences_.remove(kLegacyKey);
  }
  // A tap half done under the old shortcut must not complete under the new one.
  matcher_.armed = false;
  shortcutChangedShown_ = true;
  log(DiagnosticLevel::info, "change",
      {{"key", V::s("primaryShortcut")}, {"value", V::s(spec.logName())}}, "settings");
  // For a modifier tap the modifier is the key itself, so no extra modifiers are counted.
  const int modifierCount =
      spec.kind == ShortcutSpec::Kind::modifierTap ? 0 : ShortcutKeys::symbolCount(spec.modifiers);
  log(DiagnosticLevel::info, "changed",
      {{"via", V::s(std::string(via))},
       {"kind", V::s(std::string(rawValue(spec.kind)))},
       {"key", V::s(spec.logKey())},
       {"modifiers", V::i(modifierCount)}});
  if (!options_.previewOnly) registerShortcut();
  if (hooks_.shortcutChanged) hooks_.shortcutChanged(spec);
  setStatus({"Shortcut changed", primaryShortcut().tapPhrase() + " to dictate", ShortcutStatus::Tone::ready, false});
  syncRow();
}

bool DictationShortcuts::alternativeShortcut() const { return preferences_.boolForKey(kAlternativeKey); }

// Must pick the same key as backupNameFor and desktopShortcutFor for the same flag: 2 goes with D,
// 49 with Space.
std::uint16_t DictationShortcuts::backupKeyCode() const { return alternativeShortcut() ? 2 : 49; }

std::string DictationShortcuts::backupName() const { return backupNameFor(alternativeShortcut()); }

std::string DictationShortcuts::backupNameFor(bool alternative) {
  return platform::KeyWords::spelledChord(Modifier::control | Modifier::option, alternative ? "D" : "Space");
}

DesktopShortcut DictationShortcuts::desktopShortcutFor(bool alternative) {
  return {alternative ? "backup-d" : "backup-space", "Start or stop dictation (backup shortcut)",
          alternative ? "CTRL+ALT+D" : "CTRL+ALT+space"};
}

// ---------------------------------------------------------------------------
// Hot keys

void DictationShortcuts::installHotKeyHandler() {
  mainThread_.check("DictationShortcuts");
  // One handler serves both hot keys and stays through later registrations, so a second call does
  // nothing.
  if (handlerRef_) return;
  std::weak_ptr<DictationShortcuts*> weak = self_;
  handlerRef_ = keyboard_.installEventHandler(
      {{platform::kEventClassKeyboard, platform::kEventHotKeyPressed}},
      [weak](const platform::HotKeyEvent& event) {
        auto self = weak.lock();
        return hotKeyEventHandler(event, self ? *self : nullptr);
      });
}

// Answers at once and leaves the work to the main loop. Without an owner the event is reported as
// not handled. Only the id and a weak pointer travel with the queued work, since the object may be
// gone by the time it runs.
platform::OSStatus DictationShortcuts::hotKeyEventHandler(const platform::HotKeyEvent& event,
                                                          DictationShortcuts* userData) {
  if (!userData) return platform::CarbonStatus::eventNotHandledErr;
  const std::uint32_t id = event.hotKeyID.value_or(platform::HotKeyID{}).id;
  std::weak_ptr<DictationShortcuts*> weak = userData->self_;
  userData->mainLoop().async([weak, id] {
    auto self = weak.lock();
    if (self && *self) (*self)->pressOnMain(id);
  });
  return platform::CarbonStatus::noErr;
}

// Any id other than the primary's is treated as the backup. The time is the moment this runs,
// because only the id was passed on from the event.
void DictationShortcuts::pressOnMain(std::uint32_t id) {
  mainThread_.check("DictationShortcuts");
  const double now = clock().now();
  if (id != kPrimaryHotKeyID) {
    if (!backupPairs_.accept(PressPairing::Road::key, now)) {
      log(DiagnosticLevel::info, "reject", {{"reason", V::s("paired-with-desktop")}});
      return;
    }
    toggle("hotkey");
    return;
  }
  // A repeat inside the guard leaves the stamp alone, so the window counts from the last press let
  // through and a stream of repeats cannot extend it.
  if (now - lastCarbonPrimaryUptime_ <= kPrimaryRepeatGuard) return;
  // A press queued just before recording began can still arrive here after the hot keys were
  // dropped.
  if (recorderBusy()) return;
  lastCarbonPrimaryUptime_ = now;
  if (!acceptKeyPress(now)) return;
  ++shortcutTaps_;
  toggle("primary");
}

// Hot keys and the matcher both come through here, and pressFromCommand uses the same pairing
// object. A press the command has already counted is refused.
bool DictationShortcuts::acceptKeyPress(double at) {
  if (!primaryPairs_.accept(PressPairing::Road::key, at)) {
    log(DiagnosticLevel::info, "reject", {{"reason", V::s("paired-with-command")}});
    return false;
  }
  return true;
}

bool DictationShortcuts::acceptDesktopPress(PressPairing& pairing, double at, std::string_view source) {
  // Checked before pairing, so a press ignored during recording leaves no trace that could cancel
  // a later real one.
  if (recorderBusy()) {
    log(DiagnosticLevel::info, "reject", {{"reason", V::s("recorder-busy")}, {"source", V::s(std::string(source))}});
    return false;
  }
  if (!pairing.accept(PressPairing::Road::desktop, at)) {
    log(DiagnosticLevel::info, "reject", {{"reason", V::s("paired-with-key")}, {"source", V::s(std::string(source))}});
    return false;
  }
  return true;
}

// The caller may pass the time the press happened; without it, now is used. Unlike the backup,
// this road adds to shortcutTaps_, as the primary key does.
void DictationShortcuts::pressFromCommand(std::optional<double> at) {
  mainThread_.check("DictationShortcuts");
  if (!acceptDesktopPress(primaryPairs_, at.value_or(clock().now()), "command")) return;
  ++shortcutTaps_;
  toggle("command");
}

void DictationShortcuts::pressBackupFromDesktop(std::optional<double> at) {
  mainThread_.check("DictationShortcuts");
  if (!acceptDesktopPress(backupPairs_, at.value_or(clock().now()), "desktop")) return;
  toggle("desktop");
}

// Zero means not registered, so calling this again does nothing more.
void DictationShortcuts::dropHotKeys() {
  if (hotKey_) keyboard_.unregisterEventHotKey(hotKey_);
  if (primaryHotKey_) keyboard_.unregisterEventHotKey(primaryHotKey_);
  hotKey_ = 0;
  primaryHotKey_ = 0;
}

void DictationShortcuts::registerShortcut() {
  mainThread_.check("DictationShortcuts");
  // The old registrations go first, since either key may have changed. If the recorder is busy
  // they stay off, and endShortcutRecording calls this again.
  dropHotKeys();
  if (recorderBusy()) return;

  const ShortcutSpec primary = primaryShortcut();
  // A lone modifier cannot be a hot key; the monitors and the matcher handle it.
  if (primary.kind != ShortcutSpec::Kind::modifierTap) {
    auto registration = keyboard_.registerEventHotKey(primary.keyCode, ShortcutKeys::carbonModifiers(primary.modifiers),
                                                      {kSignature, kPrimaryHotKeyID});
    // On failure the reference stays 0, which is what lets handlePrimaryShortcutEvent match the
    // combination from raw events instead.
    if (registration.status == platform::CarbonStatus::noErr) primaryHotKey_ = registration.ref;
    log(registration.status == 0 ? DiagnosticLevel::info : DiagnosticLevel::warn, "register-primary",
        {{"kind", V::s(std::string(rawValue(primary.kind)))}, {"status", V::i(registration.status)}});
  }

  auto backup = keyboard_.registerEventHotKey(backupKeyCode(), kBackupCarbonModifiers, {kSignature, kBackupHotKeyID});
  if (backup.status == platform::CarbonStatus::noErr) hotKey_ = backup.ref;
  log(backup.status == 0 ? DiagnosticLevel::info : DiagnosticLevel::warn, "register",
      {{"primary", V::s(primary.logName())}, {"backup", V::s(backupName())}, {"status", V::i(backup.status)}});

  // The desktop is given the backup whether or not its registration above succeeded.
  if (hooks_.bindAtDesktop) hooks_.bindAtDesktop(desktopShortcutFor(alternativeShortcut()));

  // Only a failed backup changes the status to a problem. A failed primary is just logged, as the
  // monitors can still match it.
  if (backup.status != platform::CarbonStatus::noErr) {
    log(DiagnosticLevel::warn, "register-failed", {{"status", V::i(backup.status)}});
    setStatus({"Shortcut not available", "Choose another one in Settings", ShortcutStatus::Tone::problem, true});
    return;
  }
  setStatus({"Ready", primary.tapPhrase() + " to dictate", ShortcutStatus::Tone::ready, false});
}

// ---------------------------------------------------------------------------
// Key monitors

std::uint16_t DictationShortcuts::safeKeyCode(const platform::KeyEvent& event) {
  // The key code is read only from events that carry one; others, such as mouse events, give 0.
  return event.hasKeyCode() ? event.keyCode() : 0;
}

bool DictationShortcuts::safeRepeat(const platform::KeyEvent& event) {
  // The type is tested first so that the repeat flag is asked of key-down events only.
  return event.type() == platform::EventType::keyDown && event.isARepeat();
}

void DictationShortcuts::removeMonitors() {
  if (keyMonitor_) keyboard_.removeMonitor(keyMonitor_);
  if (keyLocalMonitor_) keyboard_.removeMonitor(keyLocalMonitor_);
  keyMonitor_ = 0;
  keyLocalMonitor_ = 0;
}

// Removes the old monitors first, so a second call replaces them and no event is handled twice by
// doubled monitors. The trust seen at this moment is remembered for repairKeyMonitors.
void DictationShortcuts::installKeyMonitors() {
  mainThread_.check("DictationShortcuts");
  removeMonitors();
  keyMonitorTrusted_ = trusted();
  std::weak_ptr<DictationShortcuts*> weak = self_;

  keyMonitor_ = keyboard_.addGlobalMonitor(kMonitorMask, [weak](const platform::KeyEvent& event) {
    auto self = weak.lock();
    if (!self || !*self) return;
    DictationShortcuts& owner = **self;
    // Our own paste keystroke is not the user's input: a tap around it still counts.
    if (platform::Keyboard::postingOwnEvent()) return;
    // While recording, keys come here too: on an X desktop every key arrives
    // raw, as another application's, even those typed into our own window.
    owner.handlePrimaryShortcutEvent(event.typeNumber(), safeKeyCode(event), event.modifierFlags(),
                                     safeRepeat(event), owner.eventTime(event));
  });

  keyLocalMonitor_ = keyboard_.addLocalMonitor(
      kMonitorMask, [weak](const platform::KeyEvent& event) -> std::optional<platform::KeyEvent> {
        auto self = weak.lock();
        if (!self || !*self) return event;
        DictationShortcuts& owner = **self;
        // Read before the event is handled, because the event itself may end the recording. An
        // Escape that cancels the recorder must still be kept from the window.
        const bool wasBusy = owner.recorderBusy();
        owner.handlePrimaryShortcutEvent(event.typeNumber(), safeKeyCode(event), event.modifierFlags(),
                                         safeRepeat(event), owner.eventTime(event));
        // While recording, typed keys must not also reach the window.
        if (wasBusy && event.type() == platform::EventType::keyDown) return std::nullopt;
        return event;
      });

  log(DiagnosticLevel::info, "monitors", {{"trusted", V::b(keyMonitorTrusted_)}});
}

void DictationShortcuts::repairKeyMonitors() {
  mainThread_.check("DictationShortcuts");
  // Acts only when trust was missing at the last install and is there now. The install updates the
  // remembered value, so repeated calls do not keep reinstalling.
  if (trusted() && !keyMonitorTrusted_) installKeyMonitors();
}

// The order decides who owns a key: the recorder first, then Escape for a running take, then a
// live hot key, and last the matcher.
void DictationShortcuts::handlePrimaryShortcutEvent(int type, std::uint16_t keyCode, std::uint64_t flags,
                                                    bool isRepeat, std::optional<double> at) {
  mainThread_.check("DictationShortcuts");
  const ShortcutEvent event = ShortcutEvent::fromType(type, keyCode, flags, isRepeat);
  if (recorderBusy()) {
    recordShortcutEvent(event);
    return;
  }

  const bool escape = event.kind == ShortcutEvent::Kind::keyDown && keyCode == ShortcutKeys::escapeKeyCode;
  const bool recording = hooks_.isRecording && hooks_.isRecording();
  const bool askHeld = hooks_.isAskHeld && hooks_.isAskHeld();
  // Escape is taken only while recording or while ask is held; otherwise it goes on to the matcher
  // like any other key.
  if (escape && (recording || askHeld)) {
    matcher_.armed = false;
    log(DiagnosticLevel::info, "escape", {{"id", V::s(hooks_.takeLogID ? hooks_.takeLogID() : std::string())}});
    if (hooks_.cancelTake) hooks_.cancelTake();
    return;
  }

  const ShortcutSpec spec = primaryShortcut();
  // With a live hot key the same press also arrives through pressOnMain, so matching it here would
  // handle it twice.
  if (spec.kind != ShortcutSpec::Kind::modifierTap && primaryHotKey_) return;

  // Uses the time of the event, not of its handling. A key pressed at 10.0 and released at 10.2
  // counts as held for 0.2 seconds even if the main loop gets to the release at 11.0.
  const auto result = matcher_.feed(event, spec, at.value_or(clock().now()));
  if (result.relevant) {
    ++shortcutFlagsEvents_;
    lastShortcutEventUptime_ = clock().now();
  }
  using Kind = ShortcutMatcher::Outcome::Kind;
  switch (result.outcome.kind) {
    case Kind::none: return;
    case Kind::fire:
      // Pairing is asked only once a tap is complete, so half taps never use up a match with a
      // command.
      if (!acceptKeyPress(at.value_or(clock().now()))) return;
      ++shortcutTaps_;
      toggle("primary");
      return;
    case Kind::reject:
      // This refusal is logged at info level with the time held; the others go to debug.
      if (result.outcome.reason == "held-too-long") {
        log(DiagnosticLevel::info, "reject",
            {{"reason", V::s(result.outcome.reason)}, {"held_s", V::d(matcher_.lastHeld)}, {"key", V::s(spec.logName())}});
      } else {
        log(DiagnosticLevel::debug, "reject", {{"reason", V::s(result.outcome.reason)}, {"key", V::s(spec.logName())}});
      }
      return;
  }
}

// ---------------------------------------------------------------------------
// Recorder

void DictationShortcuts::startShortcutRecording() {
  mainThread_.check("DictationShortcuts");
  if (recorderBusy()) return;
  const bool mayChange = hooks_.canChangeSettings ? hooks_.canChangeSettings() : true;
  // A preview may record even when settings are locked.
  if (!mayChange && !options_.previewOnly) return;
  // Set afresh for each recording, since the backup key depends on a preference. It must be in
  // place before start so the recorder knows the combination the backup uses.
  recorder_.reserved = ReservedCombo{backupKeyCode(), kBackupModifiers};
  recorder_.start();
  matcher_.armed = false;
  // While registered, the current combinations would toggle dictation instead of reaching the
  // recorder.
  if (!options_.previewOnly) dropHotKeys();
  log(DiagnosticLevel::info, "record-start");
  syncRow();
}

// Only a cancel ends the recording here. After a capture or a refusal the recorder stays open,
// until useRecordedShortcut, recordShortcutAgain or a cancel decides.
void DictationShortcuts::recordShortcutEvent(const ShortcutEvent& event) {
  mainThread_.check("DictationShortcuts");
  const auto result = recorder_.feed(event);
  using Kind = ShortcutRecorder::Result::Kind;
  switch (result.kind) {
    case Kind::captured:
      log(DiagnosticLevel::info, "captured", {{"kind", V::s(std::string(rawValue(result.spec->kind)))}});
      break;
    case Kind::refused:
      log(DiagnosticLevel::info, "refused", {{"reason", V::s(refusalToken(result.reason))}});
      break;
    case Kind::cancelled:
      endShortcutRecording("cancelled", std::nullopt);
      break;
    case Kind::none:
      break;
  }
  syncRow();
}

void DictationShortcuts::useRecordedShortcut() {
  mainThread_.check("DictationShortcuts");
  auto spec = recorder_.use();
  // With nothing captured yet the recording simply goes on.
  if (!spec) return;
  endShortcutRecording("used", spec);
}

void DictationShortcuts::cancelShortcutRecording() {
  mainThread_.check("DictationShortcuts");
  if (!recorderBusy()) return;
  endShortcutRecording("cancelled", std::nullopt);
}

void DictationShortcuts::endShortcutRecording(std::string_view result, const std::optional<ShortcutSpec>& chosen) {
  mainThread_.check("DictationShortcuts");
  // Must come first: registerShortcut returns early while the recorder is busy, which would leave
  // the hot keys unregistered. A chosen shortcut is registered through setPrimaryShortcut, a
  // cancelled recording brings the old one back, and a preview registers neither.
  recorder_.cancel();
  matcher_.armed = false;
  log(DiagnosticLevel::info, "record-end", {{"result", V::s(std::string(result))}});
  if (chosen) {
    setPrimaryShortcut(*chosen, "recorder");
  } else if (!options_.previewOnly) {
    registerShortcut();
  }
  syncRow();
}

void DictationShortcuts::recordShortcutAgain() {
  mainThread_.check("DictationShortcuts");
  if (!recorderBusy()) return;
  // Starts a new capture within the same recording, so the hot keys stay dropped and need no new
  // registration.
  recorder_.again();
  syncRow();
}

}  // namespace tavrin
