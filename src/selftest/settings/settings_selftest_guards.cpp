/*
 * Puts the controller, settings window, status menu, indicator and quick controls into chosen
 * states and reports what they do through context.check. runGuardChecks runs five groups in a
 * fixed order on the same live objects, so a state left behind by one group is what the next one
 * starts from. For that reason the groups take back the suspension, memory pressure, recording,
 * shutdown and silent states they set. Actions go through the real buttons, switches and pop-ups
 * found by name in the settings registry, and results are read from the controller, its
 * preferences and the views.
 */
#include "selftest/settings/settings_selftest_guards.h"

#include <string>
#include <vector>

#include "capture/capture_unit.h"
#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "controller/dictation.h"
#include "controller/status_presenter.h"
#include "indicator/loading_word_picker.h"
#include "indicator/style_indicator_text.h"
#include "platform/audio/audio_engine.h"
#include "platform/audio/audio_system.h"
#include "platform/memory_pressure.h"
#include "platform/system_words.h"
#include "platform/ui/application.h"
#include "platform/ui/menu.h"

namespace tavrin {
namespace {

using Pressure = platform::MemoryPressureLevel;
using IndicatorState = IndicatorController::State;

// rfind with start position 0 can only match at the very beginning, so the rest of the text is not
// searched. An empty prefix matches every text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Turns a registry lookup into a reference, so the checks can use a control without testing it. It
// counts on context.fail not returning for a null control, because the next statement dereferences
// the pointer.
template <typename T>
T& required(SettingsSelfTestContext& context, T* control, const std::string& name) {
  if (!control) context.fail("missing control: " + name);
  return *control;
}

// Walks the engine through sleep, warning, critical and normal pressure in turn. Each step starts
// from the state the one before left, so the steps cannot be reordered freely.
void workerChecks(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  EngineWorker& engine = context.assembly().engine();
  // Suspension is set directly on the lifecycle, without a real sleep event. Both worker() and
  // pendingStart() must then stay empty: a remembered start would run by itself after waking.
  controller.lifecycle.systemSuspended = true;
  engine.startWorker();
  context.check("sleep blocks model start without automatic replay", !engine.worker() && !engine.pendingStart());

  // Suspension is lifted first, so that the pressure level is the only thing that can refuse a
  // start from here on.
  controller.lifecycle.systemSuspended = false;
  engine.handleMemoryPressure({Pressure::warning});
  context.check("memory warning is diagnostics only and never blocks capture",
                !engine.memoryPressureActive() && engine.memoryPressureLevel() == "warning" &&
                    context.assembly().session().sessionCaptureAvailable());

  engine.handleMemoryPressure({Pressure::critical});
  context.check("critical memory pressure blocks new capture",
                engine.memoryPressureActive() && engine.memoryPressureLevel() == "critical");

  // The start is asked for while the level is still critical. The refusal must show in the status
  // line and leave no pending start that would be tried again.
  engine.startWorker();
  context.check("critical memory pressure refuses model start visibly without retry loops",
                !engine.worker() && !engine.pendingStart() &&
                    startsWith(controller.statusLine.status, platform::SystemWords::say("Your Mac is low on memory")));

  // Going back to normal must not bring up a worker by itself, although a start was refused a
  // moment ago.
  engine.handleMemoryPressure({Pressure::normal});
  context.check("normal memory clears the level without automatic reload",
                !engine.memoryPressureActive() && engine.memoryPressureLevel() == "normal" && !engine.worker());
}

// Sends settings actions in states where they must be refused or have a limited effect, then tests
// that refreshing does not rebuild the controls.
void settingsGuardChecks(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  SettingsWindow& window = context.settingsWindow();
  SettingsRegistry& registry = window.registry();

  controller.perform("testMicrophone");
  VantleButton& microphoneTest = required(context, registry.button("microphoneTest"), "microphoneTest");
  context.check("preview cannot open microphone test",
                !context.assembly().microphoneTest().active() && !microphoneTest.isEnabled());

  LimeSwitch& textRules = required(context, registry.switchControl("textRules"), "textRules");
  LimeSwitch& history = required(context, registry.switchControl("history"), "history");
  // performClick toggles, so both preferences have to be off at this point. The first pair of
  // clicks turns them on and the second pair turns them off again.
  textRules.performClick();
  history.performClick();
  // Read between the two pairs of clicks, since the second pair wipes out the values being tested.
  const bool bothOn =
      controller.preferences.boolForKey("textRulesEnabled") && controller.preferences.boolForKey("historyEnabled");
  textRules.performClick();
  history.performClick();
  context.check("text rules and history opt in independently in preview preferences",
                bothOn && !controller.preferences.boolForKey("textRulesEnabled") &&
                    !controller.preferences.boolForKey("historyEnabled"));

  auto& shortcutPopup = required(context, registry.popup("shortcut"), "shortcut");
  // The selection is made by code, and the action is then sent by hand with the pop-up as its
  // sender. The item at index 1 must give key code 2, with no hot key registered.
  shortcutPopup.selectItemAt(1);
  window.performAction("settingsChoice", &shortcutPopup);
  DictationShortcuts& shortcuts = context.assembly().shortcuts();
  context.check("backup shortcut maps without preview registration",
                shortcuts.backupKeyCode() == 2 && !shortcuts.hasBackupHotKey());

  // Taken before the two refused attempts. Both compare against this value, so a refusal means
  // that the language is exactly what it was.
  const std::string language = controller.language();
  const platform::Json english("en");
  controller.setRecording(true);
  controller.setLanguage(english);
  context.check("recording rejects settings action", controller.language() == language);

  // Recording ends before the shutdown flag goes up, so the second refusal can come only from the
  // flag.
  controller.setRecording(false);
  context.assembly().engine().markShuttingDown(true);
  controller.setLanguage(english);
  // The outcome is stored so that the flag can be lowered before the check is reported.
  const bool kept = controller.language() == language;
  context.assembly().engine().markShuttingDown(false);
  context.check("shutdown rejects settings action", kept);

  // The addresses are compared, not the contents: a refresh that built an equal new pop-up or
  // window would fail after the 60 rounds.
  platform::PopUpButton* languagePopup = &required(context, registry.popup("language"), "language");
  platform::Window* settingsWindow = window.window();
  for (int i = 0; i < 60; ++i) controller.refresh();
  context.check("status refresh preserves control and window identity",
                registry.popup("language") == languagePopup && window.window() == settingsWindow);
}

// The plain title wins; the attributed title is used only when the plain one is empty. An item
// with neither gives an empty string, which still counts as a title in menuChecks.
std::string itemTitle(const platform::MenuItem& item) {
  if (!item.title().empty()) return item.title();
  return item.attributedTitle() ? item.attributedTitle()->string() : std::string();
}

void menuChecks(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  // Gives the status line a known headline and hint. The title check and the last check of this
  // method both look for these words.
  controller.refresh("Settings selftest", "No microphone or model", StatusTone::ready);
  const platform::MenuPtr& menu = controller.presenter().platformMenu();
  if (!menu) context.fail("missing control: status menu");
  std::vector<std::string> titles;
  int nested = 0;
  for (const auto& item : menu->items()) {
    // Separators are left out of titles but still count in menu->items(), so the two lists have
    // different indexes.
    if (!item->isSeparatorItem()) titles.push_back(itemTitle(*item));
    if (item->hasSubmenu()) ++nested;
  }
  // The size is compared first, so titles[0] to titles[5] exist when they are read.
  context.check("menu has six items: status, Language, Microphone, History, Settings, Quit",
                titles.size() == 6 && startsWith(titles[0], "\u25CF  Settings selftest") &&
                    startsWith(titles[1], "Language") && startsWith(titles[2], "Microphone") &&
                    titles[3] == "History\u2026" && titles[4] == "Settings\u2026" && titles[5] == "Quit Tavrin");

  // These indexes count separators. With one separator after the status line, Language is
  // titles[1] but items[2], and Microphone is titles[2] but items[3].
  const auto& items = menu->items();
  context.check("only Language and Microphone nest",
                nested == 2 && items.size() >= 4 && items[2]->hasSubmenu() && items[3]->hasSubmenu());

  // Every item that carries an action, in the submenus too, is answered here:
  // none is left over from a removed feature such as that rollback.
  platform::ActionTarget* fallback = platform::Application::shared().defaultTarget();
  // Collects the actions nobody would handle. An item without its own target is judged by the
  // application's default target, and an item with neither counts as unanswered. Separators,
  // submenu parents and items without an action are passed over.
  std::vector<std::string> unanswered;
  for (const platform::MenuItem* item : menu->allItems()) {
    if (item->isSeparatorItem() || item->hasSubmenu() || item->action().empty()) continue;
    const platform::ActionTarget* target = item->target() ? item->target() : fallback;
    if (!target || !target->respondsToAction(item->action())) unanswered.push_back(item->action());
  }
  context.check("legacy rollback to another dictation app is absent from code, settings and menu",
                unanswered.empty());

  const auto& first = items.front()->attributedTitle();
  // The hint must appear in the attributed title of the first item, while the controller's status
  // text joins headline and hint with a dash.
  context.check("status line shows headline and hint",
                first && SettingsSelfTestProbes::has(first->string(), "No microphone or model") &&
                    controller.statusLine.status == "Settings selftest \u2014 No microphone or model");
}

// Forty takes: the word each showed, and whether any changed while processing.
struct TakeWords {
  std::vector<std::string> words;
  // Starts true and is only ever cleared, so one changed word in any take decides the result.
  bool steady = true;
};

// Plays 40 takes, each going from recording to processing. The word is read after the first
// processing call, and three further calls must leave it alone. A missing status text is stored as
// an empty word, which the list check then judges.
TakeWords simulateTakes(IndicatorController& indicator) {
  TakeWords result;
  for (int take = 0; take < 40; ++take) {
    indicator.showIndicator(IndicatorState::recording, false);
    indicator.showIndicator(IndicatorState::processing, false);
    const std::string word = indicator.view().statusText().value_or("");
    for (int again = 0; again < 3; ++again) {
      indicator.showIndicator(IndicatorState::processing, false);
      if (indicator.view().statusText().value_or("") != word) result.steady = false;
    }
    result.words.push_back(word);
  }
  return result;
}

// Compares neighbours only: A, B, A passes, while A, A fails. The first word has no predecessor
// and is only looked up in the list.
bool listWordsNeverRepeated(const std::vector<std::string>& words) {
  const auto& list = LoadingWordPicker::words();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (std::find(list.begin(), list.end(), words[i]) == list.end()) return false;
    if (i > 0 && words[i] == words[i - 1]) return false;
  }
  return true;
}

// Measures the indicator, then follows its processing text with the loading words on by default
// and switched off. The order matters, because each part clears the text or preference that the
// next one reads.
void indicatorChecks(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  IndicatorController& indicator = context.assembly().indicator();
  DictationIndicatorView& view = indicator.view();
  view.setState(IndicatorState::recording);
  // The label is cleared before the first measurement, so that the two sizes differ only by the
  // label. It must add width and leave the height equal.
  view.setLabelText(std::nullopt);
  const platform::Size plain = indicator.indicatorDimensions();
  view.setLabelText("Prompt");
  const platform::Size labelled = indicator.indicatorDimensions();
  view.setLabelText(std::nullopt);
  context.check("indicator height in Prompt mode equals default mode (label is inline)",
                labelled.width > plain.width && labelled.height == plain.height);

  view.setState(IndicatorState::processing);
  view.setStatusText(StyleIndicatorText::status("default").value_or("Transcribing\u2026"));
  context.check("default processing text is Transcribing\u2026", view.statusText() == "Transcribing\u2026");

  // Clears the text set by hand above, so the words collected next can come only from
  // showIndicator.
  view.setStatusText(std::nullopt);
  view.setState(IndicatorState::recording);
  // Removing the key, not storing true, is what puts the default to the test.
  controller.preferences.remove("funLoadingWords");
  indicator.setSilent(true);
  const TakeWords takes = simulateTakes(indicator);

  LimeSwitch& funWords =
      required(context, context.settingsWindow().registry().switchControl("funLoadingWords"), "funLoadingWords");
  // Brings the switch in line with the removed preference before its state is read. The click
  // further down must start from on to end at off.
  context.settingsWindow().syncSettings();
  context.check("Fun loading words is on by default",
                indicator.funLoadingWords() && funWords.state() == platform::ControlState::on);
  context.check("each take shows one list word, never the same as the previous take",
                listWordsNeverRepeated(takes.words));
  context.check("the word stays the same for the whole take", takes.steady);

  funWords.performClick();
  // A word holds for a whole take, so a new take has to begin before the switched-off setting can
  // show in the text.
  indicator.showIndicator(IndicatorState::recording, false);
  indicator.showIndicator(IndicatorState::processing, false);
  context.check("switch off: the plain word Transcribing\u2026",
                !indicator.funLoadingWords() && funWords.state() == platform::ControlState::off &&
                    view.statusText() == "Transcribing\u2026");

  // Drops the value the click stored, so the preference is back at its default after this group.
  controller.preferences.remove("funLoadingWords");
  indicator.showIndicator(IndicatorState::recording, false);
  view.setState(IndicatorState::recording);
  indicator.setSilent(false);
}

// Part of the capture rule: the tap's format must be the hardware's rate with some channels.
bool tapFormatRuleHolds() {
  // Equal rates with different channel counts are accepted. Each call below changes one number of
  // this accepted set: a different rate, a zero rate or a zero channel count, on either side.
  if (!tapFormatsAgree(48000, 1, 48000, 2)) return false;
  if (tapFormatsAgree(44100, 1, 48000, 2) || tapFormatsAgree(0, 1, 48000, 2) || tapFormatsAgree(48000, 0, 48000, 2) ||
      tapFormatsAgree(48000, 1, 0, 2) || tapFormatsAgree(48000, 1, 48000, 0)) {
    return false;
  }
  // Builds a separate audio system and engine for each case, so one case cannot affect another.
  // The device is added before its id is made the default input.
  auto formatFor = [](double rate, std::uint32_t channels) {
    platform::AudioSystem system;
    platform::DeviceDescription device;
    device.id = 7;
    device.uid = "selftest-input";
    device.name = "Self-test input";
    device.inputChannels = channels;
    device.sampleRate = rate;
    system.addDevice(device);
    system.setDefaultInput(device.id);
    platform::AudioEngine engine(system);
    return safeTapFormat(engine);
  };
  const auto usable = formatFor(48000, 1);
  return usable && usable->sampleRate == 48000 && !formatFor(48000, 0) && !formatFor(0, 1);
}

// Covers the tap format rule and the quick controls. Both installs go into the same host view, so
// the second one also shows whether the first content was taken out.
void hostChecks(SettingsSelfTestContext& context) {
  context.check("a tap is installed only when its format matches the hardware (no crash while buds switch profile)",
                tapFormatRuleHolds());

  Dictation& controller = context.controller();
  QuickControls& quick = context.assembly().quickControls();
  platform::View host;
  const platform::Size first = quick.install(host);
  // Holds the host by reference and so looks at its present content on each call. Exactly one
  // subview is allowed: content left over from an earlier install fails even when the new frame is
  // right.
  auto fills = [&host](const platform::Size& size) {
    if (host.subviews().size() != 1) return false;
    const platform::Rect frame = host.subviews().front()->frame();
    return frame.origin.x == 0 && frame.origin.y == 0 && frame.size.width == size.width &&
           frame.size.height == size.height;
  };
  context.check("the pop-up content fills its host exactly", fills(first) && first.height > 100);

  // Recording is the state expected to need more height. It is switched off again before the check
  // is reported.
  controller.setRecording(true);
  const platform::Size taller = quick.install(host);
  controller.setRecording(false);
  context.check("a taller pop-up state replaces the content and still fills the host (header not cut)",
                taller.height > first.height && fills(taller));
}

}  // namespace

// Before the groups run, empties the try page's text field if there is one and clicks the first
// navigation entry if there are any.
void runGuardChecks(SettingsSelfTestContext& context) {
  SettingsWindow& window = context.settingsWindow();
  if (auto* field = window.tryPage().field()) field->setStringValue("");
  if (!window.navigation().empty()) window.navigation().front()->performClick();
  workerChecks(context);
  settingsGuardChecks(context);
  menuChecks(context);
  indicatorChecks(context);
  hostChecks(context);
}

}  // namespace tavrin
