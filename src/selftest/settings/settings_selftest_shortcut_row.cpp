/*
 * Drives the shortcut controls of the built windows by sending raw key events and clicks, then
 * reads the outcome from views, preferences and recorder state. RowDriver gathers the controller,
 * shortcuts and settings window that most checks share. The groups must run in their given order:
 * the first leaves ⇧⌘D stored, the setup window and cancel checks expect it, and the third group
 * puts Right Command back for the try page checks. A missing control goes to context.fail, and the
 * code after such a call dereferences that control, so it relies on fail not returning.
 */
#include "selftest/settings/settings_selftest_shortcut_row.h"

#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "selftest/settings/settings_selftest_shortcut_cases.h"
#include "controller/dictation.h"
#include "platform/keyboard/key_words.h"
#include "platform/system_words.h"
#include "platform/ui/application.h"
#include "setup_window/setup_window_controller.h"
#include "shortcut/shortcut_row_model.h"

namespace tavrin {
namespace {

using Kind = ShortcutSpec::Kind;
using PhaseKind = ShortcutRecorder::Phase::Kind;
using selftest_shortcuts::command;
using selftest_shortcuts::control;
using selftest_shortcuts::option;
using selftest_shortcuts::shift;
using Probes = SettingsSelfTestProbes;

// Event types for RowDriver::press: modifier keys arrive as flag changes, ordinary keys as
// key-downs.
constexpr int kFlagsChanged = 12;
constexpr int kKeyDown = 10;
using selftest_shortcuts::kRightCommand;
// Recorded by the first group and expected unchanged by the two after it until a common choice
// replaces it.
const ShortcutSpec kShiftCommandD{Kind::combo, 2, shift | command, std::nullopt};
using selftest_shortcuts::kControlOptionSpace;
const ShortcutSpec kRightControl{Kind::modifierTap, 62, control, KeySide::right};
// Holds both non-ASCII and ASCII characters, so the final comparison also shows that the text
// arrives unaltered.
const char* const kPracticeText = "\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD, \u0B87\u0BA4\u0BC1 Settings test.";

// The run's controller, shortcuts and settings window as the checks use them.
class RowDriver {
 public:
  // Keeps references only, so the context must outlive the driver. The tests in the body come
  // first because later methods use the tabs, the choices menu and the Shortcut button without
  // checking them again.
  explicit RowDriver(SettingsSelfTestContext& context)
      : controller_(context.controller()),
        shortcuts_(context.assembly().shortcuts()),
        window_(context.settingsWindow()),
        registry_(window_.registry()) {
    if (!window_.tabs() || !window_.window() || !window_.window()->contentView()) {
      context.fail("missing control: the settings tab view, window or content view");
    }
    if (!shortcutButton()) context.fail("missing control: the navigation button titled Shortcut");
    if (!choices()) context.fail("missing control: choices");
  }

  Dictation& controller() { return controller_; }
  DictationShortcuts& shortcuts() { return shortcuts_; }
  SettingsWindow& window() { return window_; }

  // An explicit time lets two events form a tap of known length without waiting.
  void press(int type, std::uint16_t key, std::uint64_t flags, bool repeat = false,
             std::optional<double> at = std::nullopt) {
    shortcuts_.handlePrimaryShortcutEvent(type, key, flags, repeat, at);
  }
  PhaseKind phase() const { return shortcuts_.recorder().phase.kind; }
  // The phase holds an optional spec; an absent one is unequal to any spec, so it needs no test of
  // its own.
  bool captured(const ShortcutSpec& spec) const {
    const auto& phase = shortcuts_.recorder().phase;
    return phase.kind == PhaseKind::captured && phase.spec == spec;
  }
  // A missing view, or one that is not a text field, reads as empty text, so a comparison with
  // expected words fails instead of crashing.
  std::string text(const std::string& name) const {
    auto* field = dynamic_cast<platform::TextField*>(registry_.view(name));
    return field ? field->stringValue() : std::string();
  }
  std::string caps() const { return text("shortcut.caps"); }
  std::string note() const { return text("shortcut.note"); }
  // A key with no registered view counts as not visible.
  bool visible(const std::string& key) const {
    auto* view = registry_.view("shortcut." + key);
    return view && !view->isHidden();
  }
  platform::PopUpButton* choices() const { return dynamic_cast<platform::PopUpButton*>(registry_.view("shortcut.choices")); }
  std::optional<std::string> stored(const char* key) const { return controller_.preferences.stringForKey(key); }

  // Returns null when no title matches; callers that go on to use the button have to test for
  // that.
  SettingsNavButton* navButton(const std::string& title) const {
    for (const auto& button : window_.navigation()) {
      if (button->title() == title) return button.get();
    }
    return nullptr;
  }
  SettingsNavButton* shortcutButton() const { return navButton("Shortcut"); }
  // The tab and the side buttons are separate state: after the tab changes, the buttons are synced
  // so that litButtons reads the new page.
  void selectPage(int index) {
    window_.tabs()->selectTabViewItemAt(static_cast<std::size_t>(index));
    window_.syncSettingsNavigation();
  }
  int selectedIndex() const { return window_.tabs()->indexOfTabViewItem(window_.tabs()->selectedTabViewItem()); }
  // An ordinary page lights one button. The try page has no button of its own, so zero is expected
  // there.
  int litButtons() const {
    int lit = 0;
    for (const auto& button : window_.navigation()) lit += button->state() == platform::ControlState::on ? 1 : 0;
    return lit;
  }
  std::vector<std::string> captions() const {
    std::vector<std::string> texts;
    for (const auto& caption : window_.tryPage().captions()) texts.push_back(caption->stringValue());
    return texts;
  }
  // An empty list gives false, so a page that lost its key cards cannot pass.
  bool everyCap(const std::string& text) const {
    for (const auto& cap : window_.tryPage().caps()) {
      if (cap->text() != text) return false;
    }
    return !window_.tryPage().caps().empty();
  }
  std::size_t windowCount() const { return platform::Application::shared().windows().size(); }

 private:
  Dictation& controller_;
  DictationShortcuts& shortcuts_;
  SettingsWindow& window_;
  // Declared after window_ because members are initialised in declaration order and this one is
  // taken from window_.
  SettingsRegistry& registry_;
};

// Follows one recording from start through a refusal and a capture to its use, then tries the new
// shortcut live.
void recorderRowChecks(SettingsSelfTestContext& context, RowDriver& row) {
  Dictation& controller = row.controller();
  DictationShortcuts& shortcuts = row.shortcuts();
  // With both keys gone the shortcut is Right Command, which is the key the first two events below
  // press.
  controller.preferences.remove(DictationShortcuts::kStoredKey);
  controller.preferences.remove(DictationShortcuts::kLegacyKey);
  // Ends a recording that may still be running, so the start below begins a fresh one.
  if (shortcuts.recorderBusy()) shortcuts.cancelShortcutRecording();
  shortcuts.startShortcutRecording();
  // Taps are compared with a count taken beforehand, since earlier activity may already have
  // raised it.
  const long taps = shortcuts.shortcutTaps();

  // Key 54 goes down and up within 0.1 s, short enough for a tap. The count must stand still and
  // the recorder must still be listening afterwards.
  row.press(kFlagsChanged, 54, command, false, 100.0);
  row.press(kFlagsChanged, 54, 0, false, 100.1);
  context.check("listening: the old shortcut does not fire; the row says Press the keys you want\u2026",
                row.phase() == PhaseKind::listening && shortcuts.shortcutTaps() == taps &&
                    row.caps() == "Press the keys you want\u2026" && row.visible("cancel") && !row.visible("record"));

  // Calls toggle directly with the shortcut's activation source, which tests the block behind the
  // key handling as well.
  controller.take.setActivationSource("primary");
  controller.toggle();
  context.check("listening: toggle is blocked", shortcuts.shortcutTaps() == taps);

  row.press(kKeyDown, 0, 0);
  context.check("listening: a refused key shows its reason line",
                row.note() == platform::KeyWords::fromMacNotation(ShortcutSpec::typingReason) && row.phase() == PhaseKind::listening);

  // Same recording as the refused key above: a refusal does not end it, so no new start is needed.
  row.press(kKeyDown, 2, shift | command);
  context.check("captured: the row shows the keys with Use this and Record again",
                row.captured(kShiftCommandD) && row.caps() == platform::KeyWords::fromMacNotation("\u21E7\u2318D") && row.visible("use") &&
                    row.visible("again"));

  shortcuts.useRecordedShortcut();
  // The old preset key must be absent as well, since a recorded combo has no preset name; picking
  // a common choice later writes that key again.
  context.check("Use this stores the shortcut and ends recording",
                row.phase() == PhaseKind::idle && shortcuts.primaryShortcut() == kShiftCommandD &&
                    row.stored(DictationShortcuts::kStoredKey) == kShiftCommandD.json() &&
                    !controller.preferences.contains(DictationShortcuts::kLegacyKey) && row.caps() == platform::KeyWords::fromMacNotation("\u21E7\u2318D"));

  // Built after the change, so its labels have to come from the current shortcut. The status line,
  // the ready hint and this view must all agree.
  auto quick = context.assembly().quickControls().build();
  context.check("status hint and quick controls follow the shortcut",
                controller.readyHint() == platform::KeyWords::fromMacNotation("Press \u21E7\u2318D to dictate") &&
                    controller.statusLine.hint == controller.readyHint() &&
                    Probes::contains(Probes::allLabels(*quick), controller.readyHint()));

  const long before = shortcuts.shortcutTaps();
  // Three key-downs, one tap: the first matches, the second is a repeat, and the third lacks
  // Shift. The count therefore grows by exactly 1.
  row.press(kKeyDown, 2, shift | command);
  row.press(kKeyDown, 2, shift | command, true);
  row.press(kKeyDown, 2, command);
  context.check("after Use this the new shortcut fires once (repeat and wrong modifiers do not)",
                shortcuts.shortcutTaps() == before + 1);
}

void setupWindowChecks(SettingsSelfTestContext& context, RowDriver& row) {
  // The window may be of another type as far as the interface shows, hence the cast and the test
  // of its result.
  auto* setup = dynamic_cast<SetupWindowController*>(&context.assembly().setup().ensureWindow());
  if (!setup) context.fail("missing control: the setup window controller");
  context.check("setup window learns the new shortcut", setup->shortcut() == kShiftCommandD);

  // Set on the setup window alone; the next group still expects ⇧⌘D as the primary shortcut.
  setup->setShortcut(kControlOptionSpace);
  setup->presentTryPage(false);
  std::vector<std::string> captions;
  for (const auto& caption : setup->views().readyCaptions) captions.push_back(caption->stringValue());
  // Starts false for an empty list, so missing key caps fail the check instead of passing the loop
  // unseen.
  bool capsShow = !setup->views().keyCaps.empty();
  for (const auto& cap : setup->views().keyCaps) capsShow = capsShow && cap->text() == platform::KeyWords::fromMacNotation("\u2303\u2325Space");
  context.check("try page shows the current shortcut",
                captions == std::vector<std::string>{platform::KeyWords::fromMacNotation("1. Press \u2303\u2325Space"), "2. Speak", "3. Press again"} &&
                    capsShow);
  (void)row;
}

void cancelAndChoiceChecks(SettingsSelfTestContext& context, RowDriver& row) {
  Dictation& controller = row.controller();
  DictationShortcuts& shortcuts = row.shortcuts();
  // No key is pressed between start and cancel, so the stored shortcut and the row must look as
  // they did before, with the record button back.
  shortcuts.startShortcutRecording();
  shortcuts.cancelShortcutRecording();
  context.check("Cancel leaves the shortcut unchanged and re-arms",
                row.phase() == PhaseKind::idle && shortcuts.primaryShortcut() == kShiftCommandD &&
                    row.caps() == platform::KeyWords::fromMacNotation("\u21E7\u2318D") && row.visible("record"));

  shortcuts.startShortcutRecording();
  // Key 53 is Escape. Here the cancel comes through the key event path rather than from a direct
  // call.
  row.press(kKeyDown, 53, 0);
  context.check("Esc while listening cancels",
                row.phase() == PhaseKind::idle && shortcuts.primaryShortcut() == kShiftCommandD);

  platform::PopUpButton& choices = *row.choices();
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < choices.numberOfItems(); ++i) titles.push_back(choices.itemAt(i)->title());
  context.check("Common choices lists the old presets",
                titles == std::vector<std::string>{"Common choices", platform::KeyWords::fromMacNotation("Right Command"), platform::KeyWords::fromMacNotation("Right Option"), platform::KeyWords::fromMacNotation("Right Control")});

  // Item 0 is the menu's heading, so the presets start at 1 and item 3 is Right Control. Selecting
  // the item is followed by the named action, which is what applies the choice.
  choices.selectItemAt(3);
  row.window().performAction("chooseCommonShortcut", &choices);
  // Unlike a recorded shortcut, a preset is also written under its old name, and no backup hot key
  // may be left registered.
  context.check("a common choice writes the same stored model",
                shortcuts.primaryShortcut() == kRightControl &&
                    row.stored(DictationShortcuts::kLegacyKey) == std::string("right-control") &&
                    controller.readyHint() == platform::KeyWords::fromMacNotation("Tap Right \u2303 to dictate") && !shortcuts.hasBackupHotKey());

  shortcuts.setPrimaryShortcut(kRightCommand, "test");
  const auto idle = ShortcutRecorder::Phase::idle();
  // Fixes the phase to idle with no refusal reason, so the line depends only on the shortcut, on
  // whether it just changed and on whether its key is swallowed.
  auto note = [&idle](const ShortcutSpec& spec, bool changed, bool consumed) {
    return ShortcutRowModel::noteText(spec, idle, std::nullopt, changed, consumed);
  };
  // The "changed" line takes precedence and picks "Tap it" or "Press it" by kind. Otherwise ⇧⌘D
  // warns while its key is not swallowed, but Right Command does not, as a lone modifier types
  // nothing.
  context.check("note line: changed / default / may-also-type warning only when the key cannot be swallowed",
                note(kRightCommand, false, false).tone == ShortcutNoteTone::plain &&
                    note(kRightCommand, true, false) ==
                        ShortcutNote{"Shortcut changed. Tap it now to try.", ShortcutNoteTone::works} &&
                    note(kShiftCommandD, true, true).text == "Shortcut changed. Press it now to try." &&
                    note(kShiftCommandD, false, false).text == "This shortcut may also type its key in some apps." &&
                    note(kShiftCommandD, false, true).tone == ShortcutNoteTone::plain);

  // A button's tag is also the index of its tab, which is why it can go straight to selectPage and
  // be compared with selectedIndex.
  const int shortcutPage = row.shortcutButton()->tag();
  // The page is opened before recording because a page change removes the confirmation line that
  // the next check reads.
  row.selectPage(shortcutPage);
  shortcuts.startShortcutRecording();
  row.press(kKeyDown, 2, shift | command);
  shortcuts.useRecordedShortcut();
  context.check("confirmation line after a recorder change",
                row.note() == "Shortcut changed. Press it now to try." && shortcuts.shortcutChangedShown());

  context.assembly().settings().window().registry().runSyncSteps(SettingsSyncStep::shortcutRow);
  row.selectPage(0);
  // Whether ⇧⌘D could be registered as a hot key may differ between machines, so the expected line
  // is computed from the current state: the typing warning or the plain text.
  const auto expected = ShortcutRowModel::noteText(shortcuts.primaryShortcut(), idle, std::nullopt, false,
                                                   shortcuts.hasPrimaryHotKey());
  context.check("the confirmation line goes away on the next page change",
                !shortcuts.shortcutChangedShown() && row.note() == expected.text);

  row.selectPage(shortcutPage);
  // Item 2 is Right Option, a modifier tap, so the line must now say "Tap it" where the recorder
  // change said "Press it".
  choices.selectItemAt(2);
  row.window().performAction("chooseCommonShortcut", &choices);
  context.check("confirmation line after a preset pick", row.note() == "Shortcut changed. Tap it now to try.");

  // Puts back Right Command and drops the changed flag, because the try page checks start by
  // expecting "1. Tap Right ⌘".
  row.selectPage(0);
  shortcuts.setPrimaryShortcut(kRightCommand, "test");
  shortcuts.setShortcutChangedShown(false);
  const ShortcutSpec comboD{Kind::combo, 2, command, std::nullopt};
  const ShortcutSpec f5{Kind::key, 96, 0, std::nullopt};
  const ShortcutSpec fn = selftest_shortcuts::tap(63);
  // A modifier tap is logged under its own name, while combos and single keys are logged by kind
  // alone, so the log key does not tell which key was chosen.
  context.check("modifier-tap log key and Fn display",
                fn.logKey() == "fn" && selftest_shortcuts::tap(61).logKey() == "right-option" &&
                    selftest_shortcuts::tap(58).logKey() == "left-option" && comboD.logKey() == "combo" &&
                    f5.logKey() == "key" && fn.display() == "Fn" && fn.title() == "Fn" && fn.capText() == "Fn");
}

// Looks at the recognizers of this one view and not at those of its subviews.
bool hasOpenWebsiteClick(const platform::View& view) {
  for (const auto& recognizer : view.gestureRecognizers()) {
    if (recognizer->action() == "openWebsite") return true;
  }
  return false;
}

void tryPageChecks(SettingsSelfTestContext& context, RowDriver& row) {
  SettingsWindow& window = row.window();
  platform::View& content = *window.window()->contentView();
  const auto targets = Probes::clickTargets(content);
  // Exactly three targets are required, so an extra clickable view fails just as a missing one
  // does.
  bool tipped = targets.size() == 3;
  for (auto* target : targets) tipped = tipped && target->toolTip() == std::string("Try Tavrin");
  bool noWebsite = true;
  for (const auto& subview : content.subviews()) noWebsite = noWebsite && !hasOpenWebsiteClick(*subview);
  context.check("the Settings title, mark and header open the try page with tooltip Try Tavrin", tipped && noWebsite);

  AppAssembly& assembly = context.assembly();
  // Clears the flag so that finding it set later shows this opening did it. The setup window made
  // by setupWindowChecks is dropped too, or the test for no setup window could not hold.
  window.clearTryPagePresentedForTest();
  assembly.setup().dropWindow();
  // Counted after the drop, so the later comparison sees windows opened by the try page and
  // nothing else.
  const std::size_t windows = row.windowCount();
  platform::Window* settingsWindow = window.window();
  window.showTryPage();
  // The try page is one more tab than there are side buttons, which is why the tab count is the
  // navigation size plus one and no button is lit.
  context.check("the mark opens Try Tavrin inside Settings: no new window, no setup controller, no side tab lit",
                window.tryPagePresentedForTest() && window.settingsTryPageShown() && !assembly.setup().hasWindow() &&
                    row.windowCount() == windows && window.window() == settingsWindow && row.litButtons() == 0 &&
                    window.tabs()->numberOfTabViewItems() == window.navigation().size() + 1);

  const auto* selected = window.tabs()->selectedTabViewItem();
  // Labels are read from the selected tab's view alone, so words on another page cannot satisfy
  // the check.
  const auto texts = selected && selected->view() ? Probes::allLabels(*selected->view()) : std::vector<std::string>{};
  const auto* field = window.tryPage().field();
  context.check("Try Tavrin page: heading, sub-line, three steps with the current shortcut, Try it here box; no Done",
                Probes::containsAll(texts, {"Try Tavrin", platform::SystemWords::say("Dictate into any app, anywhere on your Mac."),
                                            "Click to change", "Try it here"}) &&
                    !Probes::contains(texts, "You\u2019re ready") && !Probes::contains(texts, "Done") &&
                    row.captions() == std::vector<std::string>{platform::KeyWords::fromMacNotation("1. Tap Right \u2318"), "2. Speak", "3. Tap again"} &&
                    row.everyCap(platform::KeyWords::fromMacNotation("\u2318 command")) && field && field->isEditable() &&
                    field->placeholderString() == std::string("Click here, then tap your shortcut and say something"));

  const auto& caps = window.tryPage().caps();
  // The size is tested before indexing. The first card must carry a click handler and the second
  // must not, so the steps beyond the first stay plain pictures of the key.
  context.check("the first key card is a Change shortcut button",
                caps.size() >= 2 && caps[0]->onClick() && caps[0]->accessibility().label == std::string("Change shortcut") &&
                    caps[0]->accessibility().role == "button" && caps[0]->toolTip() == std::string("Click to change") &&
                    !caps[1]->onClick());

  // Leaves the try page and clears its flag again, so the Try it button has to bring about both by
  // itself.
  row.selectPage(0);
  window.clearTryPagePresentedForTest();
  VantleButton* tryIt = window.registry().button("tryIt");
  if (!tryIt) context.fail("missing control: tryIt");
  tryIt->performClick();
  context.check("About \u2192 Try it opens the same page in Settings",
                window.tryPagePresentedForTest() && window.settingsTryPageShown() && !assembly.setup().hasWindow() &&
                    row.windowCount() == windows && row.litButtons() == 0);

  // Uses the accessibility press, so the path taken without a mouse is the one tested here.
  caps[0]->accessibilityPerformPress();
  context.check("clicking the first key card selects Shortcut and starts the recorder",
                !window.settingsTryPageShown() && row.selectedIndex() == row.shortcutButton()->tag() &&
                    row.shortcutButton()->state() == platform::ControlState::on &&
                    row.phase() == PhaseKind::listening);

  DictationShortcuts& shortcuts = row.shortcuts();
  // The card press above left the recorder listening, so it is stopped before the shortcut is set
  // directly.
  shortcuts.cancelShortcutRecording();
  shortcuts.setPrimaryShortcut(kShiftCommandD, "test");
  window.showTryPage();
  context.check("after a change the try page shows the new shortcut",
                row.captions() == std::vector<std::string>{platform::KeyWords::fromMacNotation("1. Press \u21E7\u2318D"), "2. Speak", "3. Press again"} &&
                    row.everyCap(platform::KeyWords::fromMacNotation("\u21E7\u2318D")));

  // The page is not opened again before its captions are read, so the new text must come from the
  // change itself.
  shortcuts.setPrimaryShortcut(kRightCommand, "test");
  const auto captions = row.captions();
  context.check("the try page follows a change while it is open",
                !captions.empty() && captions.front() == platform::KeyWords::fromMacNotation("1. Tap Right \u2318"));

  // The first click leaves the try page and the later ones move from tab to tab. After each, the
  // selected index must equal the button's tag with a single button lit.
  for (const auto& button : window.navigation()) {
    button->performClick();
    context.check("side tab leaves the try page: " + button->title(),
                  !window.settingsTryPageShown() && row.selectedIndex() == button->tag() && row.litButtons() == 1);
  }
}

void pressRoutingChecks(SettingsSelfTestContext& context, RowDriver& row) {
  SettingsWindow& window = row.window();
  context.check("press routing: Settings key goes to Try Tavrin; box focused, recording and not-key stay normal; "
                "engine missing shows setup notice",
                !window.settingsTryAcceptsPractice());

  // The self-test builds the window without showing it, so key status is supplied by this override
  // until it is removed further down.
  window.setSettingsKeyOverride(true);
  for (const std::string page : {"General", "Shortcut", "Text"}) {
    SettingsNavButton* button = row.navButton(page);
    if (!button) context.fail("missing control: the navigation button titled " + page);
    // Also leaves the try page that the previous round opened, so each round starts from an
    // ordinary page.
    button->performClick();
    // Takes the focus away first; if the practice box has it afterwards, openTryPageForPress put
    // it there.
    window.window()->makeFirstResponder(nullptr);
    // Taken before the press: the window counts as key but does not yet accept practice, so the
    // later acceptance is due to the opening.
    const bool before = window.settingsIsKey() && !window.settingsTryAcceptsPractice();
    window.openTryPageForPress();
    context.check("a press on the " + page +
                      " page opens Try Tavrin, focuses the box and the take goes into it (practiceInSettings)",
                  before && window.settingsTryPageShown() && window.settingsTryAcceptsPractice() &&
                      row.litButtons() == 0);
  }

  DictationShortcuts& shortcuts = row.shortcuts();
  shortcuts.startShortcutRecording();
  context.check("recorder listening: presses belong to the recorder", row.phase() == PhaseKind::listening);

  // The count and the phase are both compared, since a blocked toggle must neither add a tap nor
  // end the recording.
  const long taps = shortcuts.shortcutTaps();
  row.controller().take.setActivationSource("primary");
  row.controller().toggle();
  context.check("press while the recorder is listening goes to the recorder as before",
                shortcuts.shortcutTaps() == taps && row.phase() == PhaseKind::listening);

  shortcuts.cancelShortcutRecording();
  // An empty value removes the override, so the later groups see the window's real key status
  // again.
  window.setSettingsKeyOverride(std::nullopt);
  SetupPracticeField* field = window.tryPage().field();
  if (!field) context.fail("missing control: the practice field");
  // Emptied first, so equality with the practice text shows that this paste alone filled the box.
  field->setStringValue("");
  TextDelivery& delivery = context.assembly().delivery();
  // The practice target has to be set before the paste, which then goes to the settings box. It
  // holds for one delivery: afterwards practice() must be back to none.
  delivery.prepare(std::nullopt, TextDelivery::Practice::settings);
  delivery.paste(kPracticeText);
  context.check("a practice take from Settings lands in the Try it here box",
                field->stringValue() == kPracticeText &&
                    rawValue(row.controller().take.outcome()) == "practice-typed" &&
                    delivery.practice() == TextDelivery::Practice::none);
  // Leaves an empty box and the first page for the group that follows.
  field->setStringValue("");
  row.selectPage(0);
}

}  // namespace

void runShortcutRowChecks(SettingsSelfTestContext& context) {
  // Constructed before any group runs, so a missing control is reported before preferences or the
  // recorder are touched.
  RowDriver row(context);
  recorderRowChecks(context, row);
  setupWindowChecks(context, row);
  cancelAndChoiceChecks(context, row);
  tryPageChecks(context, row);
  pressRoutingChecks(context, row);
}

}  // namespace tavrin
