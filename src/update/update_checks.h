// UpdateChecks: the update check as the application runs it. It owns the
// update state, the hourly timer and the actions of the About page's button,
// the Privacy switch and the app menu's "Check for Updates…", and keeps the
// remembered update in the preferences ("updateLastCheck", "updateLatestVersion",
// "updateLatestURL", "updateLatestNotes"; "checkForUpdates" switches the
// background checks, on when absent).
//
// It knows nothing of the controller: what it needs comes in as hooks (is a
// take recording or being served, open Settings on a page, the shared settings
// toggle, open a link, the log). The Settings window registers the About row
// with `attachRow` and reads the switch with `checksEnabled`.
//
// Network: a check uses the fetch override when one is set (self-tests and
// previews), else the live fetch that only the composition root of a normal
// run installs; a preview run never uses the live fetch. Without a fetch a
// check does nothing.
//
// Threads: everything runs on the run loop's thread; fetch completions must be
// delivered there (the live fetch does). A completion that arrives after this
// object is gone is dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/diagnostic_value.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "platform/net/http_request.h"
#include "platform/preferences.h"
#include "platform/run_loop.h"
#include "update/update_check.h"
#include "update/update_row.h"
#include "update/update_state.h"

namespace tavrin {

class DiagnosticsLog;

using UpdateFetchCompletion =
    std::function<void(std::optional<std::string> data, std::optional<platform::HttpResponse> response)>;
// Sends the request and calls the completion once, on the run loop's thread.
using UpdateFetch = std::function<void(const platform::HttpRequest& request, UpdateFetchCompletion completion)>;
using UpdateLogSink = std::function<void(DiagnosticLevel, std::string_view component, std::string_view event,
                                         const DiagnosticFields&)>;

enum class UpdateTrigger { background, manual };
enum class UpdateRunKind { normal, preview };

struct UpdateChecksHooks {
  // A take is recording or a child process is serving one; none: never.
  std::function<bool()> isTakeActive;
  // Shows the Settings window on the page with this sidebar title ("About").
  std::function<void(std::string_view page)> openSettingsOnPage;
  // The controller's shared Boolean settings toggle; none: the key is flipped
  // here and logged as a settings change.
  std::function<void(std::string_view key)> toggleSetting;
  // Opens a link in the browser; none: the workspace's.
  std::function<bool(const std::string& url)> openURL;
  // Log events; none: the shared diagnostics log.
  UpdateLogSink log;
};

struct UpdateChecksOptions {
  // The loop the timer runs on (default: the main run loop at construction).
  platform::RunLoop* loop = nullptr;
  // The time source for checks and stamps (default: the loop's clock).
  platform::Clock* clock = nullptr;
  UpdateRunKind runKind = UpdateRunKind::normal;
  // The bundle's "VemoVantleVersion"; none reads as "dev".
  std::optional<std::string> bundleVersion;
};

class UpdateChecks {
 public:
  static constexpr double kTimerPeriod = 3600;
  static constexpr double kFirstFireDelay = 60;
  static constexpr const char* kEnabledKey = "checkForUpdates";
  static constexpr const char* kLastCheckKey = "updateLastCheck";
  static constexpr const char* kLatestVersionKey = "updateLatestVersion";
  static constexpr const char* kLatestURLKey = "updateLatestURL";
  static constexpr const char* kLatestNotesKey = "updateLatestNotes";
  static constexpr const char* kAboutPage = "About";

  UpdateChecks(platform::Preferences preferences, UpdateChecksHooks hooks, UpdateChecksOptions options = {});
  ~UpdateChecks();
  UpdateChecks(const UpdateChecks&) = delete;
  UpdateChecks& operator=(const UpdateChecks&) = delete;

  static UpdateLogSink logTo(DiagnosticsLog& log);
  // The network fetch: the client's GET under `session`, body and response
  // handed on (a transport error arrives as neither).
  static UpdateFetch liveFetch(platform::HttpClient& client,
                               platform::HttpSessionConfiguration session = UpdateCheck::session());

  // --- Set-up ---
  // Only the composition root of a normal run calls this.
  void installLiveFetch(UpdateFetch fetch);
  // Self-tests and previews: every check goes here instead.
  void setFetchOverride(UpdateFetch fetch);
  void clearFetchOverride();
  void setVersionOverride(std::optional<std::string> version);
  // Self-tests put the state back between steps.
  void resetState(UpdateState state);

  // --- The About row ---
  void attachRow(std::function<void(const UpdateRowContent&)> row);
  void detachRow();

  // --- Reading ---
  const UpdateState& state() const { return state_; }
  // The version override, else the bundle version, else "dev".
  std::string currentVersion() const;
  bool checksEnabled() const;
  bool hasTimer() const { return timer_.isValid(); }
  std::optional<platform::WallTime> lastCheck() const;

  // --- Operations ---
  // Launch step: restore, then (normal runs with a valid version, no override)
  // the hourly timer, first fired 60 s from now.
  void startUpdateChecks();
  void restoreUpdateState();
  void maybeCheckForUpdates(platform::WallTime now);
  void checkForUpdates(UpdateTrigger trigger, platform::WallTime now);
  void finishUpdateCheck(const std::optional<std::string>& data, const std::optional<platform::HttpResponse>& response,
                         UpdateTrigger trigger, const UpdateState& before);
  void syncUpdateRow();
  void updateButtonClicked();
  void toggleCheckForUpdates();
  void checkForUpdatesFromMenu();

 private:
  void log(std::string_view component, std::string_view event, const DiagnosticFields& fields);
  void forgetRemembered();
  platform::WallTime now() const;
  const UpdateFetch* chosenFetch() const;

  platform::Preferences preferences_;
  UpdateChecksHooks hooks_;
  UpdateChecksOptions options_;
  platform::RunLoop& loop_;
  platform::Clock& clock_;
  UpdateFetch liveFetch_;
  UpdateFetch fetchOverride_;
  std::optional<std::string> versionOverride_;
  UpdateState state_;
  platform::TimerHandle timer_;
  std::function<void(const UpdateRowContent&)> row_;
  std::shared_ptr<UpdateChecks*> self_;
};

}  // namespace tavrin
