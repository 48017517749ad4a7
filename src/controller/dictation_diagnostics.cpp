// Local diagnostics, controller errors and the two permission requests.
// The last local failure lives in the preferences so it survives restarts; a
// rejection reason is stored only when it is one of the allowed headlines.
#include <algorithm>
#include <chrono>
#include <memory>

#include "controller/dictation.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/settings_pages.h"
#include "platform/system_words.h"

namespace tavrin {

namespace {

// The cast to a double duration keeps fractions of a second: a time 1.5 seconds after the epoch
// gives 1.5, not 1.
double secondsSince1970(platform::WallTime at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// The match is exact, so a headline that differs by one character is refused. Writing and clean-up
// both go through this test, so they agree on what may be stored.
bool isAllowed(const std::string& reason) {
  const auto& allowed = Dictation::allowedRejections();
  return std::find(allowed.begin(), allowed.end(), reason) != allowed.end();
}

}  // namespace

// Built on the first call and shared by reference from then on, so the first entry keeps the words
// SystemWords gave at that moment. Two entries repeat headlines shown elsewhere in the controller
// for a missing microphone or typing permission; if one is reworded here alone, a rejection with
// the old wording no longer matches. A stored text whose entry is removed is dropped by
// clearStaleDiagnostics at the next launch.
const std::vector<std::string>& Dictation::allowedRejections() {
  static const std::vector<std::string> reasons = {
      platform::SystemWords::say("Your Mac is low on memory"), "Still working on your last recording", "Tavrin can't hear you yet",
      "Tavrin can't type yet", "Click where you want to type first"};
  return reasons;
}

// The text starts as the fixed reason for the kind, and only a rejected activation may replace it.
// An unlisted rejection reason is not an error: the fixed reason is stored instead. For other
// kinds the argument is ignored.
void Dictation::recordDiagnostic(LocalDiagnostic kind, platform::WallTime at,
                                 const std::optional<std::string>& rejectionReason) {
  std::string text(reason(kind));
  if (kind == LocalDiagnostic::activationRejected && rejectionReason && isAllowed(*rejectionReason)) {
    text = *rejectionReason;
  }
  const double timestamp = secondsSince1970(at);
  platform::Json record = platform::Json::object();
  record["code"] = std::string(code(kind));
  record["reason"] = text;
  record["timestamp"] = timestamp;
  preferences.set("lastDiagnostic", record);
  // Every kind overwrites the one lastDiagnostic record, but only a rejection goes on to the two
  // keys below. A later failure of another kind therefore leaves the last rejection and its time
  // in place.
  if (kind != LocalDiagnostic::activationRejected) return;
  preferences.set("lastActivationRejection", text);
  preferences.set("lastActivationRejectionTimestamp", timestamp);
}

// Checks the two stores separately, because the latest diagnostic need not be the latest
// rejection. Either may be removed without the other.
void Dictation::clearStaleDiagnostics() {
  const auto rejection = storedText("lastActivationRejection");
  // The text and its timestamp go together, so no time is left behind without the rejection it
  // belongs to.
  if (rejection && !isAllowed(*rejection)) {
    preferences.remove("lastActivationRejection");
    preferences.remove("lastActivationRejectionTimestamp");
  }
  const auto last = preferences.object("lastDiagnostic");
  if (!last || !last->is_object()) return;
  const auto kind = last->find("code");
  const auto why = last->find("reason");
  // Each iterator is compared with end before it is read. A record of another kind, or one whose
  // code is missing or not a string, is left as it is.
  if (kind == last->end() || !kind->is_string() || *kind != "activation-rejected") return;
  if (why == last->end() || !why->is_string()) return;
  const std::string text = why->get<std::string>();
  // The fixed reason counts as valid too, since recordDiagnostic stores it when no allowed
  // headline was given.
  if (text == reason(LocalDiagnostic::activationRejected) || isAllowed(text)) return;
  preferences.remove("lastDiagnostic");
}

// A missing or malformed record comes back as an empty object, so the status document gets an
// object in either case.
platform::Json Dictation::lastDiagnostic() const {
  const auto stored = preferences.object("lastDiagnostic");
  if (!stored || !stored->is_object()) return platform::Json::object();
  return *stored;
}

std::string Dictation::lastActivationRejection() const { return storedText("lastActivationRejection").value_or(""); }

// Zero means that no rejection time is stored.
double Dictation::lastActivationRejectionTimestamp() const {
  return preferences.storedNumber("lastActivationRejectionTimestamp").value_or(0);
}

void Dictation::permissions() {
  if (!canChangeSettings() || preview_) return;
  // Where both are already allowed (a Linux desktop asks for neither), Open…
  // shows where the microphone is chosen, or says that nothing here can.
  if (platform::MicrophonePermission::shared().status() == platform::MicrophoneAuthorization::authorized &&
      platform::AccessibilityTrust::shared().isProcessTrusted()) {
    // A window service, when set, replaces the direct call to the settings page. Either way the
    // result decides whether the fallback message below is shown.
    const bool opened = services.windows.openMicrophoneSettings
                            ? services.windows.openMicrophoneSettings()
                            : platform::SettingsPages::open(platform::SettingsPage::microphone);
    diag.log(DiagnosticLevel::info, "settings", "permissions-open", {{"opened", DiagnosticValue::b(opened)}});
    if (!opened) {
      const std::string why = "No sound mixer is installed; choose the microphone on the General page";
      refresh("Nothing to allow", why, StatusTone::ready);
      if (services.windows.sayNothingOpened) services.windows.sayNothingOpened(why);
    }
    return;
  }
  // Reached when at least one permission is missing, so one of these two requests may concern
  // something already allowed.
  platform::AccessibilityTrust::shared().isProcessTrustedWithPrompt(true);
  // The answer may come on any thread; it is moved to the main queue, and the
  // controller may be gone by then.
  std::weak_ptr<bool> alive = alive_;
  // The first callback only forwards the answer. The alive test sits in the queued call, because
  // the controller can go between the two. A granted answer changes nothing here; only a refusal
  // reaches the status line.
  platform::MicrophonePermission::shared().requestAccess([this, alive](bool granted) {
    platform::RunLoop::main().async([this, alive, granted] {
      if (alive.expired() || granted) return;
      refresh("Tavrin can't hear you yet", platform::SystemWords::say("Allow the microphone in System Settings"), StatusTone::problem);
    });
  });
}

// Works in passes, one question at a time. With nothing decided, the first pass asks for the
// microphone; its answer starts a second pass, which asks for typing if the microphone was allowed
// or opens the microphone page if it was denied. A refused microphone thus ends the sequence
// before the typing question.
void Dictation::askForMissingPermissions() {
  if (preview_) return;
  using platform::MicrophoneAuthorization;
  switch (platform::MicrophonePermission::shared().status()) {
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied:
      // Where nothing can show the page, the status line already names it.
      platform::SettingsPages::open(platform::SettingsPage::microphone);
      return;
    case MicrophoneAuthorization::authorized:
      if (!platform::AccessibilityTrust::shared().isProcessTrusted()) {
        platform::AccessibilityTrust::shared().isProcessTrustedWithPrompt(true);
      }
      return;
    case MicrophoneAuthorization::notDetermined:
      break;
  }
  std::weak_ptr<bool> alive = alive_;
  // The answer itself is ignored, because the next pass reads the status again and chooses its
  // branch from that.
  platform::MicrophonePermission::shared().requestAccess([this, alive](bool) {
    platform::RunLoop::main().async([this, alive] {
      if (!alive.expired()) askForMissingPermissions();
    });
  });
}

}  // namespace tavrin
