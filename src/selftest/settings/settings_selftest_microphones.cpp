/*
 * Drives the run's one controller through five groups of checks in a fixed order. Two groups stage
 * a take, feed it a fabricated reply and read the outcome, status line and capture state
 * afterwards. The others call the input choice and the no-speech rules directly with made-up
 * device lists and peaks, so no real microphone decides the result. All groups share the
 * controller's preferences, capture state and settings window, so a group that writes preferences
 * or stages capture facts clears them before it returns.
 */
#include "selftest/settings/settings_selftest_microphones.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/input_devices.h"
#include "capture/input_resolution.h"
#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_take.h"
#include "controller/recovery_actions.h"
#include "engine/no_speech_message.h"
#include "engine/no_speech_retention.h"
#include "platform/system_words.h"

namespace tavrin {

namespace fs = std::filesystem;
using platform::Json;
using Source = InputResolution::Source;

namespace {


// The chosen UID "Gone:input" is not in this list, which makes it the not-connected case. The last
// flag of device 7 is false, unlike in kD3, so a default of 7 is used as it stands and the
// Bluetooth rule stays out of the result.
const std::vector<InputDevice> kD1 = {{3, "BuiltInMic", "MacBook Pro Microphone", true, false},
                                      {7, "Buds:input", "OnePlus Buds 3", false, false}};
// Adds device 11 with the UID that the check has already stored as the choice, so the same
// preference now finds a connected device.
const std::vector<InputDevice> kD2 = {{3, "BuiltInMic", "MacBook Pro Microphone", true, false},
                                      {7, "Buds:input", "OnePlus Buds 3", false, false},
                                      {11, "Gone:input", "Desk Mic", false, false}};
// Differs from kD1 only in the last flag of device 7. With it set, a default of 7 counts as
// Bluetooth and a default of 3 does not.
const std::vector<InputDevice> kD3 = {{3, "BuiltInMic", "MacBook Pro Microphone", true, false},
                                      {7, "Buds:input", "OnePlus Buds 3", false, true}};


// Extends the shared empty reply with speech-check numbers for a take that had sound but no words:
// 2 of 66 evaluated frames are positive and none counts as speech evidence.
Json loudEmptyReply() {
  Json reply = SettingsSelfTestTake::emptyReply();
  reply["speech_presence"] = {{"max_probability", 0.31},
                              {"positive_frames", 2.0},
                              {"speech_evidence_frames", 0.0},
                              {"tonal_frames", 2.0},
                              {"evaluated_frames", 66.0}};
  return reply;
}

// Stages a take with a peak of 0.0 and a named device, then answers it with an empty reply. The
// session folder has to exist before the take is staged, and the result is read straight after the
// reply, without waiting.
void checkDeadSilentTake(SettingsSelfTestContext& context, SettingsSelfTestTake& take) {
  Dictation& d = context.controller();
  AppAssembly& a = context.assembly();
  take.makeSessionFolder();
  take.stageBusyTake(0.0F, "Test Earbuds");
  take.reply(take.forTake(SettingsSelfTestTake::emptyReply()));
  const auto& view = a.indicator().view();
  // The pill joins the two status parts into one sentence pair, so its text is compared separately
  // from headline and hint. The last two conditions prove that the take has let go of its child
  // and of capture, which the later groups need.
  context.check("a dead-silent take says Tavrin heard nothing from the mic (warning pill), never a silent drop",
                d.take.outcome() == TakeOutcome::deadInput &&
                    d.statusLine.headline == "Tavrin heard nothing from Test Earbuds" &&
                    d.statusLine.hint == "Check the microphone" && d.statusLine.tone == StatusTone::problem &&
                    view.state() == DictationIndicatorView::State::notice && view.noticeWarning() &&
                    view.statusText() == "Tavrin heard nothing from Test Earbuds. Check the microphone." &&
                    !d.child() && a.session().sessionCaptureAvailable());
  // Leaves a zero peak and no device name staged, so "Test Earbuds" does not carry over into later
  // groups.
  a.capture().stageCaptureFacts(0.0F, std::nullopt);
}

// Takes one stored choice through three states: not connected, connected, and removed. The
// preference written at the start stays in force until the cleanup at the end.
void checkChosenMicrophone(SettingsSelfTestContext& context) {
  Dictation& d = context.controller();
  AppAssembly& a = context.assembly();
  CaptureController& capture = a.capture();
  d.preferences.set("microphoneUID", "Gone:input");
  capture.rememberMicrophoneName("Gone:input", "Desk Mic");
  // Taken before the input is resolved, because the previous group may have left text in the
  // status line. The check then proves that nothing changed, whatever the text was.
  const std::string headline = d.statusLine.headline;
  const InputResolution missing = capture.prepareTakeInput(kD1, 7);
  // An empty UID stands for following the system default, and 7 comes from the second argument.
  // The absent choice is reported only through chosenMissing, so a caller can tell this from a
  // take with no choice at all.
  context.check("chosen mic not connected: the take uses the system default, no error, no notice",
                missing.uid.empty() && missing.deviceID == 7u && missing.source == Source::systemDefault &&
                    missing.chosenMissing && capture.captureUID().empty() && !capture.recordingNotice() &&
                    d.statusLine.headline == headline);

  // The default is still 7 here, so getting "Gone:input" back shows that a connected choice wins
  // over the default.
  const InputResolution back = capture.prepareTakeInput(kD2, 7);
  context.check("the chosen mic is used again once it is connected",
                back.uid == "Gone:input" && back.source == Source::chosen && capture.captureUID() == "Gone:input");

  SettingsMicrophones& microphones = a.settings().microphones();
  microphones.refreshMicrophones();
  const auto* popup = context.settingsWindow().registry().popup("microphone");
  // A failure here ends the run, which is why the pop-up is used below without another null test.
  if (!popup) context.fail("Settings has no microphone pop-up");
  // kD2 was given to prepareTakeInput only, not to the pop-up. The chosen microphone therefore
  // still counts as not connected here, and sits at index 1 after the system default.
  const std::vector<std::string> listed{"System default", "Desk Mic (not connected)"};
  context.check("Settings keeps the chosen mic selected as '<name> (not connected)'",
                popup->itemTitles() == listed && popup->indexOfSelectedItem() == 1 &&
                    capture.microphoneName() == "Desk Mic");

  // Clears the choice, the remembered name and the take's input before the refresh, since the
  // pop-up is compared with the state it has after refreshing.
  d.preferences.remove("microphoneUID");
  capture.rememberMicrophoneName("", "");
  capture.endTakeInput();
  microphones.refreshMicrophones();
  context.check("choosing the system default forgets the remembered name",
                !d.preferences.contains("microphoneName") &&
                    popup->itemTitles() == std::vector<std::string>{"System default"});
}

// A missing switch gives false for either value of `on`, so a check for "off" cannot pass merely
// because the control is not there.
bool switchOn(SettingsSelfTestContext& context, bool on) {
  const auto* control = context.settingsWindow().registry().switchControl("builtInMicWithBluetooth");
  return control && (control->state() == platform::ControlState::on) == on;
}

// Compares the rule's effect on the take with the note that explains it, first with the rule on,
// then off, then overruled by an explicit choice.
void checkBluetoothRule(SettingsSelfTestContext& context) {
  Dictation& d = context.controller();
  AppAssembly& a = context.assembly();
  CaptureController& capture = a.capture();
  SettingsWindow& window = context.settingsWindow();
  SettingsMicrophones& microphones = a.settings().microphones();

  // Removes the key instead of storing true, so the check proves the built-in default. The sync
  // then brings the switch in line with the preference.
  d.preferences.remove("builtInMicWithBluetooth");
  window.syncSettings();
  context.check("the Bluetooth switch is on by default", capture.builtInOverBluetooth() && switchOn(context, true));

  // The system default is device 7, which is Bluetooth in kD3, so the take moves to "BuiltInMic"
  // and captureUID has to follow.
  const InputResolution builtIn = capture.prepareTakeInput(kD3, 7);
  context.check("Bluetooth default + switch on: the take records from the built-in mic, silently",
                builtIn.uid == "BuiltInMic" && builtIn.source == Source::builtInOverBluetooth &&
                    capture.captureUID() == "BuiltInMic" && !capture.recordingNotice());

  const bool shown = microphones.syncMicrophoneRuleNote(kD3, 7);
  // Visibility is read from the label's superview, because that container is what gets hidden.
  const auto* note = window.registry().label(SettingsLabel::microphoneRule);
  context.check("the note shows while the rule applies",
                shown && note && note->superview() && !note->superview()->isHidden() &&
                    note->stringValue() == platform::SystemWords::say("Using this Mac's microphone while Bluetooth headphones are connected."));

  // Same list with default 3, the built-in microphone: there is nothing to replace, so the note
  // has to go.
  const bool shownForBuiltIn = microphones.syncMicrophoneRuleNote(kD3, 3);
  context.check("the note hides when the default is not Bluetooth",
                !shownForBuiltIn && note->superview() && note->superview()->isHidden());

  // The preference is written directly and not through the switch, so the window has to be synced
  // before the switch can show it.
  d.preferences.set("builtInMicWithBluetooth", false);
  window.syncSettings();
  const InputResolution switchedOff = capture.prepareTakeInput(kD3, 7);
  context.check("switch off: the Bluetooth default is used and the note hides",
                !capture.builtInOverBluetooth() && switchOn(context, false) && switchedOff.uid.empty() &&
                    switchedOff.deviceID == 7u && !microphones.syncMicrophoneRuleNote(kD3, 7));

  // Dropping the key turns the rule on again. The note is then tested with default 7, which showed
  // it earlier, so its absence can only come from the explicit choice.
  d.preferences.remove("builtInMicWithBluetooth");
  d.preferences.set("microphoneUID", "Buds:input");
  const InputResolution chosen = capture.prepareTakeInput(kD3, 3);
  context.check("an explicitly chosen Bluetooth mic is respected, no note",
                chosen.uid == "Buds:input" && chosen.source == Source::chosen &&
                    !microphones.syncMicrophoneRuleNote(kD3, 7));

  d.preferences.remove("microphoneUID");
  capture.endTakeInput();
  microphones.syncMicrophoneRuleNote();
  window.syncSettings();
}

// An absent message gives false, so the hint checks also prove that a message was chosen.
bool hintIs(const std::optional<NoSpeechMessage::Text>& message, const std::string& hint) {
  return message && message->hint == hint;
}

void checkNoSpeechMessages(SettingsSelfTestContext& context) {
  const auto named = NoSpeechMessage::choose(false, 0.2F, std::string("Test Earbuds"));
  context.check("no-speech with sound names the microphone",
                named && named->headline == "Heard sound, but no words" &&
                    named->hint == "Check the microphone: Test Earbuds");
  // A name made only of spaces is treated like no name, which keeps the hint from ending in a
  // blank.
  context.check("no-speech with an unknown device says Check your microphone",
                hintIs(NoSpeechMessage::choose(false, 0.2F, std::nullopt), "Check your microphone") &&
                    hintIs(NoSpeechMessage::choose(false, 0.2F, std::string("  ")), "Check your microphone"));
  // Covers each reason for silence in turn: a peak of 0.01 is too low, speech was found, or the
  // speech result is unknown. The last case shows that 0.05 itself is enough.
  context.check("no-speech message only when speech is false and peak is at least 0.05",
                !NoSpeechMessage::choose(false, 0.01F, std::string("Test Earbuds")) &&
                    !NoSpeechMessage::choose(true, 0.5F, std::string("x")) &&
                    !NoSpeechMessage::choose(std::nullopt, 0.5F, std::string("x")) &&
                    NoSpeechMessage::choose(false, 0.05F, std::string("x")).has_value());
}

// Keeps the keys in their order and drops the values, so comparing the result catches an extra,
// missing or reordered log field.
std::vector<std::string> fieldNames(const DiagnosticFields& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.first);
  return names;
}

// Uses a peak of 0.2, well above both the message limit and the keep floor tested below, so the
// clip must be kept. The folder is remade because the dead-silent take has already used it.
void checkLoudTakeWithoutWords(SettingsSelfTestContext& context, SettingsSelfTestTake& take) {
  Dictation& d = context.controller();
  AppAssembly& a = context.assembly();
  RecoveryActions& recovery = a.recoveryActions();
  take.remakeSessionFolder();
  take.stageBusyTake(0.2F, "Test Earbuds");
  take.reply(take.forTake(loudEmptyReply()));
  const auto kept = recovery.lastSavedRecoveryChoice();
  context.check("a loud empty result keeps the clip and says how to get it back",
                d.take.outcome() == TakeOutcome::noSpeech && d.statusLine.headline == "Heard sound, but no words" &&
                    d.statusLine.hint == "Your recording is saved. Click to try again" &&
                    d.statusLine.action == "retryLastSavedAudio");
  // Expects exactly one choice in Recovery, so it also fails if an earlier group left a clip
  // there. `kept` is tested first because the later conditions dereference it.
  context.check("the loud no-speech clip sits in Recovery (same store), the temporary copy is gone, capture is free",
                kept && recovery.recoveryChoices() == std::vector<fs::path>{*kept} &&
                    d.recovery.lastSavedFailedAudio() && SettingsSelfTestTake::present(*kept) && !SettingsSelfTestTake::present(take.sessionFolder()) &&
                    !d.child() && !d.recovery.sessionFailedAudio() && a.session().sessionCaptureAvailable());
  // These values place the floor above 0.012 and no higher than 0.03, below the 0.05 accepted by
  // the message check. The two flags win over any level shown here: even 0.5 is not kept when one
  // is set.
  context.check("keep floor: 0.012 dropped, 0.03 and 0.064 kept; never for a Retry or a clarify take",
                !NoSpeechRetention::keep(0.012F, false, false) && NoSpeechRetention::keep(0.03F, false, false) &&
                    NoSpeechRetention::keep(0.064F, false, false) && !NoSpeechRetention::keep(0.5F, true, false) &&
                    !NoSpeechRetention::keep(0.5F, false, true));
  // The expected names cover these three numbers and nothing else, and a reply without the
  // speech_presence object gives no fields at all.
  const Json presence = {{"speech_presence", {{"max_probability", 0.31}, {"positive_frames", 2}, {"tonal_frames", 2}}}};
  context.check("no-speech log carries the speech-check numbers only",
                fieldNames(NoSpeechRetention::presenceFields(presence)) ==
                        std::vector<std::string>{"vad_max", "vad_positive", "vad_tonal"} &&
                    NoSpeechRetention::presenceFields(Json::object()).empty());
  a.capture().stageCaptureFacts(0.0F, std::nullopt);
}

}  // namespace

void runMicrophoneChecks(SettingsSelfTestContext& context) {
  SettingsSelfTestTake take(context);
  checkDeadSilentTake(context, take);
  // Has to remove its microphone choice before the Bluetooth group starts, because an explicit
  // choice overrules that group's rule.
  checkChosenMicrophone(context);
  checkBluetoothRule(context);
  checkNoSpeechMessages(context);
  checkLoudTakeWithoutWords(context, take);
}

}  // namespace tavrin
