// MacMediaAdapter: the one real DictationMediaAdapter. An instance stands for
// one application: a native player, driven through the helper child (only the
// two players of `NativeMediaRequest::nativeBundles()`), or a Chromium-family
// browser, driven tab by tab through a page script. After every call `error`,
// `lastErrorCode` and `lastErrorDetails` describe the last failure; nothing
// throws.
//
// Everything outside the process comes in through `MediaAdapterServices`:
// scripts and player facts through a ScriptExecutor, the helper child through
// a NativeHelperRunner, deadlines from a Clock. Not locked: one thread at a
// time; calls block while scripts or the child run (about 1 s for a browser
// pause, 2 s for a release, 1.8 s per helper call).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/apple_event_descriptor.h"
#include "media/apple_script_error.h"
#include "media/dictation_media_adapter.h"
#include "media/native_media_request.h"
#include "media/script_executor.h"
#include "platform/json.h"

namespace tavrin {

namespace platform {
class Clock;
}
class NativeHelperRunner;

enum class MediaAdapterKind { player, browser };

struct MediaAdapterServices {
  ScriptExecutor* executor = nullptr;     // default: the system's (nothing installed)
  NativeHelperRunner* helper = nullptr;   // default: the process runner of this executable
  platform::Clock* clock = nullptr;       // default: the system clock
  std::function<std::string()> makeToken;  // default: a new upper-case UUID
  // Where script failures are noted; default: the system notes.
  std::function<void(const std::string& adapter, const std::string& details)> noteFailure;
};

class MacMediaAdapter final : public DictationMediaAdapter {
 public:
  static constexpr std::int32_t kNotRunning = -600;
  static constexpr std::int32_t kTimedOut = -1712;
  static constexpr std::int32_t kAutomationDenied = -1743;
  static constexpr std::int32_t kAutomationNeedsConsent = -1744;
  static constexpr std::int32_t kJavaScriptRefused = 12;
  static constexpr std::size_t kMaxTabs = 32;
  static constexpr double kPauseBudget = 1.0;
  static constexpr double kReleaseBudget = 2.0;
  static constexpr double kResumeWindow = 0.15;

  MacMediaAdapter(std::string name, std::string bundle, MediaAdapterKind kind, MediaAdapterServices services = {});

  // DictationMediaAdapter
  std::string name() const override { return name_; }
  std::optional<std::string> pause() override;
  bool stillOwned(const std::string& token) override;
  void finish(const std::string& token, bool resume) override;

  const std::string& bundle() const { return bundle_; }
  bool browser() const { return kind_ == MediaAdapterKind::browser; }
  const std::string& error() const { return error_; }
  std::optional<int> lastErrorCode() const { return lastErrorCode_; }
  const std::string& lastErrorDetails() const { return lastErrorDetails_; }
  const std::map<std::string, std::vector<std::string>>& browserTickets() const { return browserTickets_; }
  const std::string& lastDecision() const { return lastDecision_; }
  // The cancel hook consulted before pausing (default: always true).
  void setShouldPause(std::function<bool()> shouldPause);

  // Facts about the application.
  bool running();
  std::optional<std::int32_t> runningPID();
  // The Automation status for this application; `mayAsk` lets the system ask the user.
  std::int32_t permission(AutomationPrompt prompt);
  static bool nativeAccessAllowed(const std::string& bundle, bool running, std::int32_t authorization);

  // Scripts.
  static std::string quote(std::string_view text);
  std::string scriptSource(const std::string& body) const;
  // Runs a body against the application; nothing on any failure.
  std::optional<AppleEventDescriptor> execute(const std::string& body);
  static std::string describeError(const AppleScriptError& error);
  std::string stateScript() const;
  std::string nativePauseScript() const;
  std::string nativeResumeScript(const std::string& id, double time) const;
  std::string pauseCommand() const;
  static std::optional<platform::Json> state(std::string_view text);
  std::string setupStatus();

  // Browser tabs.
  static std::vector<std::string> tabIDs(const AppleEventDescriptor& descriptor);
  static std::optional<std::string> browserCommand(const std::string& tab, const std::string& token,
                                                   const std::string& action);
  static std::string browserSetupScript();
  static bool pauseMayHaveSucceeded(std::optional<std::int32_t> result, std::optional<int> errorCode);

  // Native players through the helper child.
  static std::optional<NativeMediaRequest> validNativeRequest(const std::vector<std::string>& arguments);
  std::optional<AppleEventDescriptor> executeNative(const std::string& operation, const std::string& id, double time);
  std::optional<std::string> snapshot();

 private:
  double now() const;
  void clearError();
  std::optional<std::string> browserPause();
  void browserFinish(const std::string& token, bool resume);
  std::optional<std::string> nativePause();
  bool nativeStillOwned(const std::string& token);
  void nativeFinish(const std::string& token, bool resume);
  std::optional<AppleEventDescriptor> readNativeReply(const std::string& result, int status);

  std::string name_;
  std::string bundle_;
  MediaAdapterKind kind_;
  MediaAdapterServices services_;
  std::string error_;
  std::optional<int> lastErrorCode_;
  std::string lastErrorDetails_;
  std::map<std::string, std::vector<std::string>> browserTickets_;
  std::function<bool()> shouldPause_ = [] { return true; };
  std::string lastDecision_ = "not used";
};

}  // namespace tavrin
