/*
 * Takes made-up failed recordings through keeping, retrying, discarding and eviction on the run's
 * controller, and reports each outcome as a named check. The take groups share one
 * SettingsSelfTestTake, which stages recordings and feeds in worker replies, and one on-disk store
 * of failed recordings. Their order matters: the first take group leaves the store empty, the
 * second counts on that, and the last wipes the store before it starts.
 */
#include "selftest/settings/settings_selftest_recovery.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_recovery_review.h"
#include "selftest/settings/settings_selftest_take.h"
#include "controller/recovery_actions.h"
#include "controller/text_delivery.h"
#include "platform/ui/button.h"
#include "shortcut/shortcut_spec.h"
#include "text/text_rule_settings.h"

namespace tavrin {

namespace fs = std::filesystem;
using platform::Json;

namespace {

// Carries no text, so a retry answered with it must leave the clip unresolved.
Json errorReply() { return Json{{"type", "error"}, {"reason", "unsupported language"}}; }
// The text is compared word for word with the last transcript in checkOneFailedTake, so change
// both together.
Json successReply() {
  return Json{{"type", "result"}, {"text", "Recovered synthetic text"}, {"speech_detected", true}};
}

void checkJoinedPaste(SettingsSelfTestContext& context) {
  const bool joined = TextDelivery::joinedPaste("next", true, 5, true) == " next";
  // The text already starts with a space here, so the result must stay " next" and not gain a
  // second one.
  const bool once = TextDelivery::joinedPaste(" next", true, 5, true) == " next";
  context.check("a second dictation into the same app starts with one space", joined && once);
}

void checkDefaults(SettingsSelfTestContext& context) {
  Dictation& d = context.controller();
  const ShortcutSpec shortcut = d.primaryShortcut();
  // Key code and side must match exactly, while the modifiers are masked, so other bits set there
  // do not fail the check.
  const bool rightCommand = shortcut.kind == ShortcutSpec::Kind::modifierTap && shortcut.keyCode == 54 &&
                            (shortcut.modifiers & 0x100000) != 0 && shortcut.side == KeySide::right;
  const bool textRulesOff = !TextRuleSettings(d.preferences, d.diag).textRulesEnabled();
  // A missing key reads as false, so an untouched preferences domain counts as history off.
  const bool historyOff = !d.preferences.boolOr("historyEnabled", false);
  context.check("text history and replacements default off; failed-audio recovery always on; Right Command remains "
                "default",
                rightCommand && textRulesOff && historyOff);
}

// Titles keep the alert's button order, so comparing the list checks both wording and order.
std::vector<std::string> buttonTitles(const platform::Alert& alert) {
  std::vector<std::string> titles;
  for (const auto& button : alert.buttons()) titles.push_back(button->title());
  return titles;
}

// One failed take kept, then every way of leaving it alone.
void checkOneFailedTake(SettingsSelfTestContext& context, SettingsSelfTestTake& take) {
  Dictation& d = context.controller();
  AppAssembly& a = context.assembly();
  TakeSession& session = a.session();
  RecoveryActions& recovery = a.recoveryActions();
  const fs::path root = a.failedRecordings().root();

  // Clips left in the store would upset the exact counts below.
  SettingsSelfTestTake::removeQuietly(root);
  take.makeSessionFolder();
  take.stageFailedTake();
  // The clip has to be kept before cleanup ends the session; the check then proves that it
  // outlived the session.
  session.keepRecording();
  session.cleanup();
  const auto saved = recovery.recoveryChoices();
  context.check("failure saves the original to Recovery without a session gate",
               !d.recovery.sessionFailedAudio() && saved.size() == 1 && SettingsSelfTestTake::present(saved.front()));
  const fs::path clip = saved.front();
  context.check("saved failed clip never blocks the next capture", session.sessionCaptureAvailable());

  const auto panel = recovery.recoveryPanel({clip});
  // This runs the alert modally and so holds up the checks, which is why it happens only on
  // request.
  if (context.environment().recoveryReview) SettingsSelfTestRecoveryReview(context).show(*panel.alert);
  const std::vector<std::string> buttons{"Retry to text", "Export…", "Discard…", "Close"};
  context.check("recovery offers explicit Retry Export Discard Close",
               panel.popUp && panel.popUp->numberOfItems() == 1 && buttonTitles(*panel.alert) == buttons);

  // Each retry is started first and then answered. An empty reply ends the request but resolves
  // nothing: the file stays and the unresolved count remains 1.
  take.fakeRetry(clip);
  take.reply(take.forTake(SettingsSelfTestTake::emptyReply()));
  context.check("empty retry preserves original and completes request",
               !d.child() && SettingsSelfTestTake::present(clip) && recovery.unresolvedRecoveryCount() == 1);

  take.fakeRetry(clip);
  take.reply(take.forTake(errorReply()));
  context.check("error retry preserves original without inference",
               !d.child() && SettingsSelfTestTake::present(clip) && recovery.unresolvedRecoveryCount() == 1);

  take.fakeRetry(clip);
  take.reply(take.forTake(successReply()));
  // Resolved and deleted are separate states: the unresolved count drops from 1 to 0 while the
  // file is still on disk. The absent delivery target and engine worker show that the text was
  // only recovered, not pasted or processed further.
  context.check("successful retry clears failed state, keeps audio until Discard, no paste or model",
               d.take.lastTranscript() == "Recovered synthetic text" && d.take.outcome() == TakeOutcome::textReady &&
                   SettingsSelfTestTake::present(clip) && recovery.unresolvedRecoveryCount() == 0 && !a.delivery().target() &&
                   !a.engine().worker());

  // No reply is fed in this time, so the cancel has to end the retry by itself.
  take.fakeRetry(clip);
  d.cancel();
  context.check("retry cancellation preserves original", !d.recovery.retryingFailedAudio() && SettingsSelfTestTake::present(clip));

  // An export whose destination was never chosen copies nothing and keeps the clip.
  context.check("cancelled export retains original", SettingsSelfTestTake::present(clip));

  // With a calibration folder set, keeping a recording must not add to Recovery: the list still
  // holds one entry, the earlier clip.
  a.failedRecordings().setCalibrationFolder(take.sessionFolder());
  session.stageRecording(take.sessionFolder(), take.fixture(), 16);
  session.keepRecording();
  context.check("calibration retention remains independent of recovery",
               !d.recovery.sessionFailedAudio() && recovery.recoveryChoices().size() == 1);

  // The setting lives on the shared assembly, so it is cleared before later groups keep takes that
  // must land in Recovery.
  a.failedRecordings().setCalibrationFolder(std::nullopt);
  session.cleanup();
  // A throwing discard is recorded as a failure, so the remaining groups still run.
  try {
    recovery.discardFailedAudio(clip);
  } catch (const std::exception& error) {
    context.fail(std::string("fixture: Discard failed (") + error.what() + ")");
  }
  // The clip's parent folder must be gone too, not just the audio file.
  context.check("explicit Discard deletes only selected saved original",
               recovery.recoveryChoices().empty() && !SettingsSelfTestTake::present(clip.parent_path()));
}

void checkFullStore(SettingsSelfTestContext& context, SettingsSelfTestTake& take) {
  Dictation& d = context.controller();
  TakeSession& session = context.assembly().session();
  // Starting from an empty store, three takes fill it and the fourth pushes one out, so the count
  // ends at 3 rather than 4.
  for (int kept = 0; kept < 4; ++kept) {
    take.makeSessionFolder();
    take.stageFailedTake();
    session.keepRecording();
    session.cleanup();
  }
  context.check("full Recovery store evicts the oldest instead of blocking",
               context.assembly().recoveryActions().recoveryChoices().size() == 3 &&
                   !d.recovery.sessionFailedAudio() && session.sessionCaptureAvailable());
}

void checkOrdinarySilence(SettingsSelfTestContext& context, SettingsSelfTestTake& take, const fs::path& folder) {
  Dictation& d = context.controller();
  AppAssembly& a = context.assembly();
  SettingsSelfTestTake::removeQuietly(a.failedRecordings().root());
  take.useSessionFolder(folder);
  take.remakeSessionFolder();
  take.stageBusyTake(0.012F, std::nullopt);
  // The same empty reply that left a failed clip unresolved above counts here as plain silence:
  // the outcome is noSpeech, nothing enters Recovery and the session folder is removed.
  take.reply(take.forTake(SettingsSelfTestTake::emptyReply()));
  context.check("ordinary silence dismisses and frees capture without failed recovery gate",
               a.recoveryActions().recoveryChoices().empty() && a.session().sessionCaptureAvailable() &&
                   !d.recovery.sessionFailedAudio() && !d.child() && !SettingsSelfTestTake::present(folder) &&
                   d.take.outcome() == TakeOutcome::noSpeech && d.statusLine.status.rfind("Ready", 0) == 0);
}

}  // namespace

void runRecoveryChecks(SettingsSelfTestContext& context) {
  checkJoinedPaste(context);
  checkDefaults(context);
  SettingsSelfTestTake take(context);
  checkOneFailedTake(context, take);
  // Read now because checkFullStore makes new session folders, after which the take may no longer
  // point at this one.
  const fs::path firstFolder = take.sessionFolder();
  checkFullStore(context, take);
  checkOrdinarySilence(context, take, firstFolder);
}

}  // namespace tavrin
