/*
 * Walks the update checker through one fixed sequence over a fake feed and, after each step,
 * compares its state with the About page's line and button, the stored preferences and the number
 * of requests sent. All steps share one checker and one preferences store, so most steps start
 * from what the one before left and cannot be reordered freely. The request count is cumulative:
 * it climbs from 1 to 4 and then has to stay there. The closing lines take back the fake feed, the
 * version override and the switch setting.
 */
#include "selftest/settings/settings_selftest_updates.h"

#include <string>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_drivers.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "platform/json.h"
#include "settings/settings_window.h"
#include "update/update_feed.h"

namespace tavrin {
namespace {

using Probes = SettingsSelfTestProbes;
using UpdateKind = UpdateState::Kind;

constexpr const char* kNewest = "0.1.0-beta.13";
constexpr const char* kNewer = "0.1.0-beta.14";
constexpr const char* kNotes = "New Year update.";

std::string site(const std::string& path) { return "https://" + std::string(UpdateFeed::siteDomain()) + path; }

// The feed bodies keep their key order: version first, the download block last.
std::string newestBody() {
  // This body carries no notes or page, unlike the newer one. The 64 letters give the checksum
  // field the length of a SHA-256 digest in hex.
  return R"({"version":")" + std::string(kNewest) + R"(","mac":{"url":")" + site("/m.dmg") + R"(","sha256":")" +
         std::string(64, 'a') + R"("}})";
}

std::string newerBody() {
  return R"({"version":")" + std::string(kNewer) + R"(","notes":")" + kNotes + R"(","page":")" +
         site("/products/tavrin") + R"(","mac":{"url":")" + site("/m.dmg") + R"(","sha256":")" +
         std::string(64, 'a') + R"("}})";
}

// A missing label reads as an empty string, so a comparison with the expected line fails instead
// of dereferencing null.
std::string updateLine(SettingsSelfTestContext& context) {
  auto* label = context.settingsWindow().registry().label(SettingsLabel::updateLine);
  return label ? label->stringValue() : std::string();
}

VantleButton* updateButton(SettingsSelfTestContext& context) {
  return context.settingsWindow().registry().button("update");
}

bool isNewerAvailable(const UpdateState& state) {
  return state.is(UpdateKind::available) && state.version() == kNewer && state.link() == site("/products/tavrin") &&
         state.notes() == kNotes;
}

// Without the control the answer is false for both values of `on`, so a missing switch can never
// pass as "off".
bool switchOn(SettingsSelfTestContext& context, bool on) {
  auto* control = context.settingsWindow().registry().switchControl(UpdateChecks::kEnabledKey);
  return control && (control->state() == platform::ControlState::on) == on;
}

}  // namespace

void runUpdateChecks(SettingsSelfTestContext& context) {
  auto& checks = context.assembly().updates().checks();
  auto& drivers = context.drivers();
  auto& preferences = context.controller().preferences;
  SettingsWindow& window = context.settingsWindow();
  auto now = [&context] { return context.controller().clock().wallNow(); };
  // Requests made before this group are subtracted, so the checks below can expect plain numbers
  // starting at 1.
  const std::size_t before = drivers.feedRequests().size();
  auto requests = [&drivers, before] { return drivers.feedRequests().size() - before; };

  // The key is removed rather than set to true, because the first check is about the default.
  preferences.remove(UpdateChecks::kEnabledKey);
  window.syncSettings();
  auto* button = updateButton(context);
  context.check("About: update switch on by default, quiet line, Check for Updates…",
                checks.checksEnabled() && switchOn(context, true) &&
                    Probes::contains(Probes::pageLabels(*window.tabs(), "About"), "Thanks for trying the beta.") &&
                    button && button->label() == "Check for Updates…" && button->isEnabled());

  drivers.installFakeFeed();
  // The running version now equals the version in the feed body, which is what makes the answer
  // "newest".
  checks.setVersionOverride(std::string(kNewest));
  drivers.setFeedReply(SettingsSelfTestDrivers::feedReply(newestBody(), 200));
  checks.updateButtonClicked();
  const auto* first = drivers.feedRequests().empty() ? nullptr : &drivers.feedRequests().back();
  context.check("Check for Updates… on the newest version says so",
                requests() == 1 && first && first->url.find('?') == std::string::npos && first->method == "GET" &&
                    checks.state().is(UpdateKind::newest) && updateLine(context) == "You have the newest version.");

  // An empty reply plays the offline case; the request is still counted, hence 2 below.
  drivers.setFeedReply({});
  checks.updateButtonClicked();
  button = updateButton(context);
  context.check("offline manual check: one quiet line, button still works",
                requests() == 2 && checks.state().is(UpdateKind::failed) &&
                    updateLine(context) == "Couldn't check for updates. Try again later." && button &&
                    button->isEnabled());

  // Clears the failed state of the offline step, so idle below shows what the background check
  // left. Without a last-check time the check is due at once.
  checks.resetState(UpdateState::idle());
  preferences.remove(UpdateChecks::kLastCheckKey);
  drivers.setFeedReply(SettingsSelfTestDrivers::feedReply("<html>Not found</html>", 404));
  checks.maybeCheckForUpdates(now());
  context.check("background check with a broken feed changes nothing on screen",
                requests() == 3 && checks.state().is(UpdateKind::idle) &&
                    updateLine(context) == "Thanks for trying the beta." && checks.lastCheck().has_value());

  // The broken feed still stored a last-check time, so this call is not due and the count stays at
  // 3.
  checks.maybeCheckForUpdates(now());
  context.check("background check runs at most once a day", requests() == 3);

  // The override is still beta.13, so a feed offering beta.14 counts as newer.
  drivers.setFeedReply(SettingsSelfTestDrivers::feedReply(newerBody(), 200));
  preferences.remove(UpdateChecks::kLastCheckKey);
  checks.maybeCheckForUpdates(now());
  button = updateButton(context);
  context.check("a newer version: one line and Download",
                requests() == 4 && isNewerAvailable(checks.state()) && button && button->label() == "Download" &&
                    updateLine(context) == "Tavrin 0.1.0-beta.14 is ready to download. New Year update." &&
                    preferences.stringForKey(UpdateChecks::kLatestVersionKey) == kNewer);

  // The same click handler that sent requests 1 and 2 must not send one while an update is
  // available.
  checks.updateButtonClicked();
  context.check("Download only opens the page (never checks or downloads)",
                requests() == 4 && isNewerAvailable(checks.state()));

  // Plays a relaunch: the state in memory is dropped and rebuilt from the preferences written by
  // the previous background check.
  checks.resetState(UpdateState::idle());
  checks.restoreUpdateState();
  context.check("a found update is remembered across launches", isNewerAvailable(checks.state()));

  // Now the running version equals the remembered beta.14, so restoring must stay idle and also
  // delete the stored version.
  checks.setVersionOverride(std::string(kNewer));
  checks.resetState(UpdateState::idle());
  checks.restoreUpdateState();
  context.check("after updating, the line goes away",
                checks.state().is(UpdateKind::idle) && !preferences.contains(UpdateChecks::kLatestVersionKey));

  auto* updatesSwitch = window.registry().switchControl(UpdateChecks::kEnabledKey);
  if (!updatesSwitch) context.fail("the Privacy page has no update switch");
  updatesSwitch->performClick();
  // Makes a check due again, so only the switch can be what holds it back.
  preferences.remove(UpdateChecks::kLastCheckKey);
  checks.maybeCheckForUpdates(now());
  context.check("switch off: no background check",
                !checks.checksEnabled() && switchOn(context, false) && requests() == 4);

  preferences.remove(UpdateChecks::kEnabledKey);
  drivers.removeFakeFeed();
  checks.setVersionOverride(std::nullopt);
  checks.resetState(UpdateState::idle());
  window.syncSettings();
  // With the fake feed gone, even a manual check must leave the state idle, not failed as in the
  // offline step.
  checks.checkForUpdates(UpdateTrigger::manual, now());
  context.check("previews and self-tests never reach the network", checks.state().is(UpdateKind::idle) && requests() == 4);
}

}  // namespace tavrin
