// DictationShortcuts: the controller's shortcut machinery in one object. It owns
// the stored dictation shortcut (read with a cache, migrated from the old
// preset key, changed only through `setPrimaryShortcut`), the two hot keys
// (backup id 1, primary id 2 for a key combination), the hot-key handler, the
// global and local key monitors, the tap matcher and the shortcut recorder.
//
// It knows nothing of the controller object: what it needs of the controller
// comes in as hooks (toggle a take, cancel it, whether it records, status
// line, settings row). A press reaches `hooks.toggle` with its source
// ("primary", "hotkey", "command" or "desktop"); the controller stores that as its activation source
// and calls its own toggle, which ignores presses while `recorderBusy()`.
//
// A press can also come from the toggle command (`pressFromCommand`), which a
// desktop's own key binding runs; with an X window focused the same key also
// arrives as an X event. A command press and a key press within
// `kCommandPairWindow` of each other are one press: the later of the two is
// dropped, and each press pairs at most once (a quick double tap is still two).
// The backup chord is offered to the desktop's own shortcut service too
// (`hooks.bindAtDesktop`, each time the hot keys are registered); its presses
// come back through `pressBackupFromDesktop` and pair with the backup hot
// key's X presses the same way.
//
// Guards: a primary hot-key press within 0.25 s of the last accepted one, or
// while the recorder is busy, is dropped; a modifier tap held 0.7 s or longer
// is not a tap. Everything runs on the main run loop's thread (debug builds
// check it against the first thread that uses the object); the hot-key
// handler itself only hands the press to that loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/diagnostic_value.h"
#include "platform/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/preferences.h"
#include "platform/run_loop.h"
#include "platform/thread_checker.h"
#include "shortcut/press_pairing.h"
#include "shortcut/shortcut_matcher.h"
#include "shortcut/shortcut_recorder.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin {

class DiagnosticsLog;

// A status line the shortcut machinery asks the controller to show.
struct ShortcutStatus {
  enum class Tone { ready, problem };
  std::string headline;
  std::string hint;
  Tone tone = Tone::ready;
  // Clicking the status opens the settings window.
  bool opensSettings = false;
  bool operator==(const ShortcutStatus&) const = default;
};

// The backup chord as a desktop's shortcut service takes it: one id per
// chord, so switching the chord asks for a new binding rather than renaming
// one the person may have changed.
struct DesktopShortcut {
  std::string id;
  std::string description;
  // The chord in the XDG shortcut syntax ("CTRL+ALT+space").
  std::string trigger;
  bool operator==(const DesktopShortcut&) const = default;
};

struct DictationShortcutsHooks {
  // Start or stop a take; `source` is "primary", "hotkey", "command" or "desktop".
  std::function<void(std::string_view source)> toggle;
  // Esc during a recording or a held unsure result.
  std::function<void()> cancelTake;
  std::function<bool()> isRecording;
  // A held unsure result is waiting (held ask and its timer).
  std::function<bool()> isAskHeld;
  // The current take's short log id.
  std::function<std::string()> takeLogID;
  std::function<void(const ShortcutStatus&)> setStatus;
  // Whether settings may change now (the recorder's start check).
  std::function<bool()> canChangeSettings;
  // Refresh the settings shortcut row.
  std::function<void()> syncShortcutRow;
  // After a change: update the setup window and the Try page.
  std::function<void(const ShortcutSpec&)> shortcutChanged;
  // Accessibility trust; default: the keyboard's.
  std::function<bool()> isAccessibilityTrusted;
  // The backup chord for the desktop's own shortcut service; none: not offered.
  std::function<void(const DesktopShortcut&)> bindAtDesktop;
};

using ShortcutLogSink = std::function<void(DiagnosticLevel, std::string_view component,
                                           std::string_view event, const DiagnosticFields&)>;

struct DictationShortcutsOptions {
  // Where hot-key presses are handed over (default: the main run loop at that time).
  platform::RunLoop* mainLoop = nullptr;
  // Uptime source (default: the main loop's clock).
  platform::Clock* clock = nullptr;
  // Log lines (default: the shared diagnostics log).
  ShortcutLogSink log;
  // Preview-only runs register no hot key and install no monitor.
  bool previewOnly = false;
};

class DictationShortcuts {
 public:
  static constexpr std::uint32_t kSignature = platform::fourCharCode("VEMO");
  static constexpr std::uint32_t kBackupHotKeyID = 1;
  static constexpr std::uint32_t kPrimaryHotKeyID = 2;
  static constexpr std::uint32_t kBackupCarbonModifiers = 0x1800;
  static constexpr std::uint64_t kBackupModifiers = 0xC0000;
  static constexpr platform::EventMask kMonitorMask = 0x140A;
  static constexpr double kPrimaryRepeatGuard = 0.25;
  static constexpr double kCommandPairWindow = 0.5;
  // A key event's own stamp is taken as its time when at most this old.
  static constexpr double kEventStampTrust = 5.0;
  static constexpr const char* kStoredKey = "dictationShortcut";
  static constexpr const char* kLegacyKey = "primaryShortcut";
  static constexpr const char* kAlternativeKey = "alternativeShortcut";

  DictationShortcuts(platform::Keyboard& keyboard, platform::Preferences preferences,
                     DictationShortcutsHooks hooks, DictationShortcutsOptions options = {});
  ~DictationShortcuts();
  DictationShortcuts(const DictationShortcuts&) = delete;
  DictationShortcuts& operator=(const DictationShortcuts&) = delete;

  // A sink that writes to `log`.
  static ShortcutLogSink logTo(DiagnosticsLog& log);

  // --- Stored shortcut ---
  ShortcutSpec primaryShortcut();
  // `via` is "preset" or "recorder". A refused spec is dropped silently.
  void setPrimaryShortcut(const ShortcutSpec& spec, std::string_view via);
  bool alternativeShortcut() const;
  std::uint16_t backupKeyCode() const;      // 2 or 49
  std::string backupName() const;           // "Ctrl+Alt+D" or "Ctrl+Alt+Space" on Linux
  // The backup chord in the platform's key words, by which of the two it is.
  static std::string backupNameFor(bool alternative);
  // The backup chord as offered to the desktop's shortcut service.
  static DesktopShortcut desktopShortcutFor(bool alternative);

  // --- Hot keys ---
  // Once at launch, in every run.
  void installHotKeyHandler();
  // Drops both hot keys and, unless the recorder is busy, registers them again.
  void registerShortcut();
  // The handler as the event target calls it; null user data is not handled.
  static platform::OSStatus hotKeyEventHandler(const platform::HotKeyEvent& event,
                                               DictationShortcuts* userData);

  // --- Key monitors ---
  void installKeyMonitors();
  // The heartbeat's part: reinstall once Accessibility has been granted.
  void repairKeyMonitors();
  // The event road of both monitors. `at` defaults to now.
  void handlePrimaryShortcutEvent(int type, std::uint16_t keyCode, std::uint64_t flags, bool isRepeat,
                                  std::optional<double> at = std::nullopt);
  static std::uint16_t safeKeyCode(const platform::KeyEvent& event);
  static bool safeRepeat(const platform::KeyEvent& event);

  // --- Toggle command ---
  // The dictation shortcut pressed from the toggle command; `at` defaults to now.
  void pressFromCommand(std::optional<double> at = std::nullopt);
  // The backup chord pressed through the desktop's shortcut service; `at` defaults to now.
  void pressBackupFromDesktop(std::optional<double> at = std::nullopt);

  // --- Recorder ---
  void startShortcutRecording();
  void recordShortcutEvent(const ShortcutEvent& event);
  void useRecordedShortcut();
  void cancelShortcutRecording();
  void endShortcutRecording(std::string_view result, const std::optional<ShortcutSpec>& chosen);
  void recordShortcutAgain();
  bool recorderBusy() const { return recorder_.isActive(); }

  // --- State the controller reports ---
  const ShortcutRecorder& recorder() const { return recorder_; }
  const ShortcutMatcher& matcher() const { return matcher_; }
  void disarmMatcher() { matcher_.armed = false; }
  bool hasBackupHotKey() const { return hotKey_ != 0; }
  bool hasPrimaryHotKey() const { return primaryHotKey_ != 0; }
  bool hasGlobalMonitor() const { return keyMonitor_ != 0; }
  bool hasLocalMonitor() const { return keyLocalMonitor_ != 0; }
  bool keyMonitorTrusted() const { return keyMonitorTrusted_; }
  long shortcutTaps() const { return shortcutTaps_; }
  long shortcutFlagsEvents() const { return shortcutFlagsEvents_; }
  double lastShortcutEventUptime() const { return lastShortcutEventUptime_; }
  double lastCarbonPrimaryUptime() const { return lastCarbonPrimaryUptime_; }
  bool shortcutChangedShown() const { return shortcutChangedShown_; }
  void setShortcutChangedShown(bool shown) { shortcutChangedShown_ = shown; }

 private:
  void log(DiagnosticLevel level, std::string_view event, const DiagnosticFields& fields = {},
           std::string_view component = "shortcut");
  platform::RunLoop& mainLoop() const;
  platform::Clock& clock() const;
  double eventTime(const platform::KeyEvent& event) const;
  bool trusted() const;
  void dropHotKeys();
  void removeMonitors();
  void pressOnMain(std::uint32_t id);
  // A key press of the dictation shortcut: false when it pairs with a command press just made.
  bool acceptKeyPress(double at);
  // A press the desktop reports: false (logged) while recording a shortcut or when it pairs with a key press.
  bool acceptDesktopPress(PressPairing& pairing, double at, std::string_view source);
  void toggle(std::string_view source);
  void setStatus(ShortcutStatus status);
  void syncRow();
  std::optional<std::string> preferenceText(const char* key) const;

  platform::Keyboard& keyboard_;
  platform::Preferences preferences_;
  DictationShortcutsHooks hooks_;
  DictationShortcutsOptions options_;
  std::shared_ptr<DictationShortcuts*> self_;

  platform::EventHandlerRef handlerRef_ = 0;
  platform::HotKeyRef hotKey_ = 0;
  platform::HotKeyRef primaryHotKey_ = 0;
  platform::MonitorToken keyMonitor_ = 0;
  platform::MonitorToken keyLocalMonitor_ = 0;
  bool keyMonitorTrusted_ = false;
  std::optional<std::pair<std::string, ShortcutSpec>> shortcutCache_;
  double lastCarbonPrimaryUptime_ = -1;
  double lastShortcutEventUptime_ = -1;
  // The dictation shortcut's key and the toggle command; the backup hot key and the desktop's binding.
  PressPairing primaryPairs_{kCommandPairWindow};
  PressPairing backupPairs_{kCommandPairWindow};
  ShortcutMatcher matcher_;
  ShortcutRecorder recorder_;
  bool shortcutChangedShown_ = false;
  long shortcutFlagsEvents_ = 0;
  long shortcutTaps_ = 0;
  platform::ThreadChecker mainThread_;
};

}  // namespace tavrin
