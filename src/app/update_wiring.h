// UpdateWiring: the update check as the composition root builds it. It owns
// the HTTP client and the `UpdateChecks` object, installs the live fetch only
// in a normal run (previews and self-tests get none, so they never reach the
// network), and gives the launch its step "startUpdateChecks" and the app
// menu its "Check for Updates…" action.
//
// It takes only what the check needs: preferences, log, run loop, clock, a
// "is a take recording or being served?" predicate, the bundle version and,
// once the Settings window exists, "open Settings on a page". Lives as long as
// the controller; on destruction a transfer in flight is aborted first and its
// reply dropped. Everything runs on the run loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "platform/preferences.h"
#include "platform/run_loop.h"
#include "update/update_checks.h"

namespace tavrin {

class DiagnosticsLog;

struct UpdateWiringInputs {
  platform::Preferences preferences;
  DiagnosticsLog* log = nullptr;             // none: the shared log
  platform::RunLoop* loop = nullptr;         // none: the main run loop
  platform::Clock* clock = nullptr;          // none: the loop's clock
  std::function<bool()> isTakeActive;        // recording, or a child serving a take
  std::optional<std::string> bundleVersion;  // "VemoVantleVersion"; none: "dev"
  UpdateRunKind runKind = UpdateRunKind::normal;
  std::function<void(std::string_view page)> openSettingsOnPage;
  std::function<void(std::string_view key)> toggleSetting;
};

class UpdateWiring {
 public:
  explicit UpdateWiring(UpdateWiringInputs inputs);
  ~UpdateWiring();
  UpdateWiring(const UpdateWiring&) = delete;
  UpdateWiring& operator=(const UpdateWiring&) = delete;

  // The running bundle's "VemoVantleVersion", when it is a text.
  static std::optional<std::string> mainBundleVersion();

  // At launch ("update-checks"): restore the remembered update, then the hourly timer
  // (first fired 60 s from now) in a normal run with a known version.
  void startUpdateChecks();
  // The app menu's "Check for Updates…".
  void checkForUpdatesFromMenu();

  UpdateChecks& checks() { return *checks_; }
  platform::HttpClient& client() { return *client_; }

 private:
  platform::RunLoop& loop_;
  std::unique_ptr<UpdateChecks> checks_;
  // Declared last so it goes first: in-flight transfers end before the checks do.
  std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace tavrin
