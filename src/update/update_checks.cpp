/*
 * Runs update checks from trigger to visible result. The timer, the button and the menu all lead
 * to checkForUpdates, which marks the state as checking, stamps the time and hands the request to
 * the chosen fetch. The reply comes back through finishUpdateCheck, which settles the state,
 * updates the remembered release where needed, logs the result and redraws the row. Timer and
 * fetch callbacks reach the object through a weak reference to a shared cell, so they can outlast
 * it.
 */
#include "update/update_checks.h"

#include "foundation/diagnostics_log.h"
#include "platform/dates.h"
#include "platform/desktop/workspace.h"
#include "update/update_feed.h"

namespace tavrin {
namespace {

DiagnosticValue token(std::string text) { return DiagnosticValue::s(std::move(text)); }

bool isManual(UpdateTrigger trigger) { return trigger == UpdateTrigger::manual; }

}  // namespace

// The member order matters: options_ is filled before loop_ and clock_ read it, and clock_ may
// take its default from loop_. A loop or clock passed in is held by reference and must outlive
// this object.
UpdateChecks::UpdateChecks(platform::Preferences preferences, UpdateChecksHooks hooks, UpdateChecksOptions options)
    : preferences_(std::move(preferences)),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      loop_(options_.loop != nullptr ? *options_.loop : platform::RunLoop::main()),
      clock_(options_.clock != nullptr ? *options_.clock : loop_.clock()),
      self_(std::make_shared<UpdateChecks*>(this)) {}

// Clearing the cell as well as the timer covers a callback that has already locked it: it finds
// null and stops.
UpdateChecks::~UpdateChecks() {
  timer_.invalidate();
  *self_ = nullptr;
}

// The sink refers to the log rather than copying it, so the log must outlive the sink.
UpdateLogSink UpdateChecks::logTo(DiagnosticsLog& log) {
  return [&log](DiagnosticLevel level, std::string_view component, std::string_view event,
                const DiagnosticFields& fields) { log.log(level, component, event, fields); };
}

// The client is captured by reference and must outlive the returned fetch; the session settings
// are copied into it.
UpdateFetch UpdateChecks::liveFetch(platform::HttpClient& client, platform::HttpSessionConfiguration session) {
  return [&client, session](const platform::HttpRequest& request, UpdateFetchCompletion completion) {
    client.get(request, session, [completion = std::move(completion)](platform::HttpResult result) {
      completion(std::move(result.body), std::move(result.response));
    });
  };
}

void UpdateChecks::installLiveFetch(UpdateFetch fetch) { liveFetch_ = std::move(fetch); }
void UpdateChecks::setFetchOverride(UpdateFetch fetch) { fetchOverride_ = std::move(fetch); }
void UpdateChecks::clearFetchOverride() { fetchOverride_ = nullptr; }
void UpdateChecks::setVersionOverride(std::optional<std::string> version) { versionOverride_ = std::move(version); }
// Changes the state without redrawing; the row follows at the next syncUpdateRow.
void UpdateChecks::resetState(UpdateState state) { state_ = std::move(state); }

void UpdateChecks::attachRow(std::function<void(const UpdateRowContent&)> row) {
  row_ = std::move(row);
  // Draws the new row at once, so it shows a check or a found update that began before it was
  // attached.
  syncUpdateRow();
}

void UpdateChecks::detachRow() { row_ = nullptr; }

std::string UpdateChecks::currentVersion() const {
  if (versionOverride_) return *versionOverride_;
  return options_.bundleVersion.value_or("dev");
}

bool UpdateChecks::checksEnabled() const { return preferences_.boolOr(kEnabledKey, true); }

std::optional<platform::WallTime> UpdateChecks::lastCheck() const {
  // Stored as ISO 8601 text; anything else counts as no check.
  const auto stored = preferences_.object(kLastCheckKey);
  if (!stored || !stored->is_string()) return std::nullopt;
  auto seconds = platform::parseIso8601(stored->get<std::string>());
  if (!seconds) return std::nullopt;
  return platform::fromEpochSeconds(*seconds);
}

platform::WallTime UpdateChecks::now() const { return clock_.wallNow(); }

// Restoring comes first and happens in preview runs too, so a remembered update shows even where
// no timer is started.
void UpdateChecks::startUpdateChecks() {
  restoreUpdateState();
  if (options_.runKind == UpdateRunKind::preview || fetchOverride_) return;
  if (!SemVer::parse(currentVersion())) return;
  // A repeated start keeps the running timer instead of adding a second one.
  if (timer_.isValid()) return;
  std::weak_ptr<UpdateChecks*> weak = self_;
  // The hourly tick only asks whether a check is due. The daily rule is applied in
  // maybeCheckForUpdates, so a tick that falls during a take costs at most about an hour's delay
  // once the take ends.
  timer_ = loop_.scheduleRepeating(kFirstFireDelay, kTimerPeriod, [weak] {
    auto self = weak.lock();
    if (!self || *self == nullptr) return;
    (*self)->maybeCheckForUpdates((*self)->now());
  });
}

void UpdateChecks::restoreUpdateState() {
  const auto remembered = SemVer::parse(preferences_.stringForKey(kLatestVersionKey).value_or(""));
  const auto running = SemVer::parse(currentVersion());
  // The remembered release counts only while it is newer than the running one. With 1.3.0
  // remembered, a running 1.2.0 offers it; once 1.3.0 itself runs, the entries are removed.
  if (remembered && running && *running < *remembered) {
    // The stored link and notes go through the feed's own helpers again, because preferences can
    // hold something other than what was written. A link that fails drops the whole entry.
    if (auto link = UpdateFeed::httpsURL(preferences_.stringForKey(kLatestURLKey).value_or(""))) {
      const std::string notes = UpdateFeed::plainNote(preferences_.stringForKey(kLatestNotesKey).value_or(""));
      state_ = UpdateState::available(remembered->description(), *link, notes);
      return;
    }
  }
  forgetRemembered();
}

void UpdateChecks::forgetRemembered() {
  preferences_.remove(kLatestVersionKey);
  preferences_.remove(kLatestURLKey);
  preferences_.remove(kLatestNotesKey);
}

// Each early return leaves the last-check stamp alone, so a check put off here stays due for the
// next tick. The switch and the daily rule bind this path only; manual checks go straight to
// checkForUpdates.
void UpdateChecks::maybeCheckForUpdates(platform::WallTime now) {
  if (!checksEnabled()) return;
  if (hooks_.isTakeActive && hooks_.isTakeActive()) return;
  if (!UpdateCheck::isDue(lastCheck(), now)) return;
  checkForUpdates(UpdateTrigger::background, now);
}

// The result points at a member, so it is valid only until that fetch is replaced or cleared. The
// override is tried before the run kind, which lets a preview run use one.
const UpdateFetch* UpdateChecks::chosenFetch() const {
  if (fetchOverride_) return &fetchOverride_;
  if (options_.runKind == UpdateRunKind::preview) return nullptr;
  if (liveFetch_) return &liveFetch_;
  return nullptr;
}

void UpdateChecks::checkForUpdates(UpdateTrigger trigger, platform::WallTime now) {
  // One check at a time: a second request during a running check is dropped, not queued.
  if (state_.is(UpdateState::Kind::checking)) return;
  const UpdateFetch* fetch = chosenFetch();
  if (fetch == nullptr) return;
  if (!SemVer::parse(currentVersion())) {
    log("update", "check", {{"result", token("skipped")}, {"reason", token("no-version")},
                            {"manual", DiagnosticValue::b(isManual(trigger))}});
    return;
  }
  // Kept so that a failed background check can put the earlier state back, such as an update
  // already on offer.
  const UpdateState before = state_;
  state_ = UpdateState::checking();
  // Stamped before the reply is known, so a failed check also uses up the day for background
  // checks. State and row are set before the call too, because a fetch that answers at once would
  // otherwise have its result overwritten by checking.
  preferences_.set(kLastCheckKey, platform::formatIso8601UtcMillis(platform::toEpochSeconds(now)));
  syncUpdateRow();

  std::weak_ptr<UpdateChecks*> weak = self_;
  // Copied: a fetch may answer at once, and the override may be replaced meanwhile.
  const UpdateFetch call = *fetch;
  call(UpdateCheck::request(), [weak, trigger, before](std::optional<std::string> data,
                                                      std::optional<platform::HttpResponse> response) {
    auto self = weak.lock();
    if (!self || *self == nullptr) return;
    (*self)->finishUpdateCheck(data, response, trigger, before);
  });
}

void UpdateChecks::finishUpdateCheck(const std::optional<std::string>& data,
                                     const std::optional<platform::HttpResponse>& response, UpdateTrigger trigger,
                                     const UpdateState& before) {
  const auto manual = DiagnosticValue::b(isManual(trigger));
  const UpdateCheck::Outcome outcome = UpdateCheck::outcome(currentVersion(), data, response, "mac");
  if (const auto* newer = std::get_if<UpdateCheck::Newer>(&outcome)) {
    const std::string version = newer->version.description();
    // Stored for restoreUpdateState, so the offer survives a relaunch without another request.
    preferences_.set(kLatestVersionKey, version);
    preferences_.set(kLatestURLKey, newer->link.absoluteString());
    preferences_.set(kLatestNotesKey, newer->notes);
    state_ = UpdateState::available(version, newer->link, newer->notes);
    log("update", "check", {{"result", token("newer")}, {"latest", token(version)}, {"manual", manual}});
  } else if (const auto* current = std::get_if<UpdateCheck::Current>(&outcome)) {
    forgetRemembered();
    // Only someone who asked is told that the version is the newest; a background check goes
    // quietly back to idle.
    state_ = isManual(trigger) ? UpdateState::newest() : UpdateState::idle();
    log("update", "check", {{"result", token("current")}, {"latest", token(current->version)}, {"manual", manual}});
  } else {
    const auto& failed = std::get<UpdateCheck::Failed>(outcome);
    // A failure leaves the remembered release in the preferences, whichever trigger started the
    // check.
    state_ = isManual(trigger) ? UpdateState::failed() : before;
    log("update", "check", {{"result", token("failed")}, {"reason", token(failed.code)}, {"manual", manual}});
  }
  syncUpdateRow();
}

void UpdateChecks::syncUpdateRow() {
  if (row_) row_(UpdateRow::content(state_));
}

// The button has two roles: with an update on offer it opens the link, otherwise it starts a
// manual check.
void UpdateChecks::updateButtonClicked() {
  if (!state_.is(UpdateState::Kind::available)) {
    checkForUpdates(UpdateTrigger::manual, now());
    return;
  }
  log("update", "open-download", {{"latest", token(state_.version())}});
  // A preview run logs the click but opens nothing.
  if (options_.runKind == UpdateRunKind::preview) return;
  if (hooks_.openURL) {
    hooks_.openURL(state_.link());
  } else {
    platform::Workspace::shared().openURL(state_.link());
  }
}

void UpdateChecks::toggleCheckForUpdates() {
  // The hook takes over the whole change, so nothing is stored or logged here as well.
  if (hooks_.toggleSetting) {
    hooks_.toggleSetting(kEnabledKey);
    return;
  }
  // An absent key reads as on, so the first toggle stores false.
  const bool enabled = !checksEnabled();
  preferences_.set(kEnabledKey, enabled);
  log("settings", "change", {{"key", token(kEnabledKey)}, {"value", DiagnosticValue::b(enabled)}});
}

void UpdateChecks::checkForUpdatesFromMenu() {
  if (hooks_.openSettingsOnPage) hooks_.openSettingsOnPage(kAboutPage);
  // An offer already found stays on show; a new check would replace it with the checking state.
  if (state_.is(UpdateState::Kind::available)) return;
  checkForUpdates(UpdateTrigger::manual, now());
}

void UpdateChecks::log(std::string_view component, std::string_view event, const DiagnosticFields& fields) {
  if (hooks_.log) {
    hooks_.log(DiagnosticLevel::info, component, event, fields);
    return;
  }
  DiagnosticsLog::shared().log(DiagnosticLevel::info, component, event, fields);
}

}  // namespace tavrin
