/*
 * Checks the request lines sent to the worker and how the controller takes the replies. The steps
 * share one take helper that records the lines, and they expect fixed positions in that record:
 * the forced retry first, then a plain take, then a take with text rules on. The error reply at
 * the end answers the last of these requests, so the steps cannot be reordered. A final check on
 * quitting needs none of this state.
 */
#include "selftest/settings/settings_selftest_forced_retry.h"

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_take.h"
#include "controller/recovery_actions.h"
#include "text/correction_store.h"
#include "text/text_rule_settings.h"

namespace tavrin {

namespace fs = std::filesystem;
using platform::Json;

namespace {


// A missing key is not the same as false here: the result is false for either expected value
// unless the key holds a boolean.
bool flagIs(const Json& line, const char* key, bool value) {
  return line.contains(key) && line[key].is_boolean() && line[key].get<bool>() == value;
}

// Looks only at the first entry, and rules out an empty array before indexing it.
bool firstCorrectionIs(const Json& line, const std::string& right) {
  if (!line.contains("corrections") || !line["corrections"].is_array() || line["corrections"].empty()) return false;
  const Json& first = line["corrections"][0];
  return first.is_object() && platform::jsonStringOr(first, "right", "") == right;
}

void checkForcedRetry(SettingsSelfTestContext& context, SettingsSelfTestTake& take, const fs::path& kept) {
  Dictation& d = context.controller();
  AppAssembly& a = context.assembly();
  take.fakeRetry(kept);
  // The retry is sent before any reply is given, so the line can be inspected while the request is
  // still open.
  a.session().request().send();
  context.check("Retry of a saved clip sends force_decode",
                !take.lines().empty() && flagIs(take.lines().back(), "force_decode", true));
  take.reply(take.forTake({{"type", "result"}, {"text", "Recovered after no speech"}, {"speech_detected", true}}));
  // Two separate facts: the clip no longer counts as unresolved, yet its file still exists.
  // Deleting the file on success would fail the last condition.
  context.check("forced Retry gives the text; the clip stays until Discard",
                d.take.lastTranscript() == "Recovered after no speech" &&
                    a.recoveryActions().unresolvedRecoveryCount() == 0 && SettingsSelfTestTake::present(kept));
}

void checkRequestFields(SettingsSelfTestContext& context, SettingsSelfTestTake& take) {
  Dictation& d = context.controller();
  TakeSession& session = context.assembly().session();
  take.makeSessionFolder();
  session.stageRecording(take.sessionFolder(), take.fixture(), std::nullopt);
  session.stageRequest();
  session.request().send();
  // Bound once and used again after the second send, where a third line is expected through the
  // same name.
  const auto& lines = take.lines();
  context.check("a normal take keeps the speech check", lines.size() == 2 && !lines[1].contains("force_decode"));
  const bool noRuleFields =
      lines.empty() || (!lines.back().contains("numbers") && !lines.back().contains("fillers") &&
                        !lines.back().contains("corrections"));
  context.check("a request sends no text-rule field while they are off and the list is empty", noRuleFields);

  // Set only after the check above, which needs both rules off and no stored pair.
  d.preferences.set(TextRuleSettings::numbersAsDigitsKey, true);
  d.preferences.set(TextRuleSettings::removeFillersKey, true);
  try {
    CorrectionStore store(d.correctionsURL(), &d.diag);
    if (!store.add("cloud", "Claude")) context.fail("fixture: the correction was refused");
  } catch (const std::exception& error) {
    context.fail(std::string("fixture: couldn't store the correction (") + error.what() + ")");
  }
  // Starts a new take, so the second request does not run under the one already sent.
  d.take.renew();
  session.stageRequest();
  session.request().send();
  context.check("a dictation request carries numbers, fillers and the saved corrections once they are on",
                lines.size() == 3 && flagIs(lines[2], "numbers", true) && flagIs(lines[2], "fillers", true) &&
                    firstCorrectionIs(lines[2], "Claude"));
  d.preferences.remove(TextRuleSettings::numbersAsDigitsKey);
  d.preferences.remove(TextRuleSettings::removeFillersKey);
  // Removes the whole folder that holds the corrections file, so the stored pair does not reach
  // later checks.
  SettingsSelfTestTake::removeQuietly(d.correctionsURL().parent_path());
}

void checkUnreadableClip(SettingsSelfTestContext& context, SettingsSelfTestTake& take) {
  Dictation& d = context.controller();
  RecoveryActions& recovery = context.assembly().recoveryActions();
  // Answers the request that checkRequestFields left open, so it must follow that step.
  take.reply(take.forTake({{"type", "error"}, {"reason", "Error opening: file is malformed"}}));
  const auto choices = recovery.recoveryChoices();
  // Two choices are expected: the clip of the forced retry, which is still kept, and the one that
  // failed just now. The newer one must come first and also be the one Retry would pick.
  context.check("an unreadable clip is kept, newest first, with Retry offered",
                d.take.outcome() == TakeOutcome::captureFormatFailed &&
                    d.statusLine.hint == "Your recording is saved. Click to try again" &&
                    d.statusLine.action == "retryLastSavedAudio" && choices.size() == 2 &&
                    std::optional<fs::path>(choices.front()) == recovery.lastSavedRecoveryChoice());
}

}  // namespace

void runForcedRetryChecks(SettingsSelfTestContext& context) {
  // The loud take without words of the microphone checks is the newest kept clip.
  const auto kept = context.assembly().recoveryActions().lastSavedRecoveryChoice();
  {
    // The inner block ends the helper's life before the quit check below.
    SettingsSelfTestTake take(context);
    const fs::path worker = take.makeWorkerFolder("vemo-retry-worker-");
    take.recordWorkerLines(worker);
    // Without a kept clip this step is skipped, but the run does not pass quietly: the next step
    // expects two lines and would find one.
    if (kept) checkForcedRetry(context, take, *kept);
    checkRequestFields(context, take);
    checkUnreadableClip(context, take);
    // Recording stops before its folder is removed.
    take.stopRecordingWorkerLines();
    SettingsSelfTestTake::removeQuietly(worker);
  }
  // The four calls mark the edges of the rule. A clip being typed is kept even at level 0. A
  // recording is kept at 0.03 but not at 0.02, so the limit lies between them. A level of 0.5 is
  // not enough when neither flag is set.
  context.check("quit keeps a clip that is being typed, or a recording with real sound",
                Dictation::quitKeepsClip(false, true, 0.0F) && Dictation::quitKeepsClip(true, false, 0.03F) &&
                    !Dictation::quitKeepsClip(true, false, 0.02F) && !Dictation::quitKeepsClip(false, false, 0.5F));
}

}  // namespace tavrin
