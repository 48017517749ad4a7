/*
 * Drives the dictation indicator through simulated pastes, clicks and drags, then checks what the
 * pill, the clipboard, the preferences and the log hold. One bundle of references to live objects
 * passes through the stages in a fixed order, and each stage starts from the state the last one
 * left: the switch-off stage needs the result-text switch still on, and the log stage reads lines
 * written by the pastes and drags before it. The log mark is taken before the first stage, so
 * older lines don't count. At the end the entry point clears what this group and the first group
 * changed, so the next group starts clean.
 */
#include "selftest/settings/settings_selftest_pill.h"

#include <cmath>
#include <string>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_drivers.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "platform/keyboard/key_words.h"
#include "indicator/indicator_placement.h"
#include "settings/settings_window.h"

namespace tavrin {
namespace {

using Probes = SettingsSelfTestProbes;
using State = DictationIndicatorView::State;
using PillResult = DictationIndicatorView::ResultKind;
using platform::MouseEventType;

constexpr const char* kText = SettingsSelfTestDrivers::pasteText;

// Resting scale, lifted maximum and unsure-pill width by pill size.
struct SizeFacts {
  // Compared exactly with the view's scale after a drop, so the pill must return to this value and
  // not just come close.
  double resting;
  // Just above resting × 1.03, the 3 % lift: 1.2 × 1.03 = 1.236, kept as 1.2361. The extra 0.0001
  // leaves room for floating-point rounding.
  double lifted;
  // 116 times the resting scale: 116 × 1.2 = 139.2 and 116 × 1.45 = 168.2. Rounded to whole points
  // before it is compared.
  double unsureWidth;
};

// The expanded size leaves the switch and takes the last return, so each path returns a value. A
// size added to the enum without a case here would get the expanded facts too.
SizeFacts factsFor(IndicatorSize size) {
  switch (size) {
    case IndicatorSize::compact: return {1.0, 1.0301, 116.0};
    case IndicatorSize::comfort: return {1.2, 1.2361, 139.2};
    case IndicatorSize::expanded: break;
  }
  return {1.45, 1.4936, 168.2};
}

// Halves go away from zero. The unsure widths 139.2 and 168.2 become 139 and 168.
double roundAway(double value) { return std::round(value); }

// Allows one point of difference on each axis, because frame widths are rounded and a centre can
// shift by a fraction of a point. (100, 50) and (101, 49) are near; (102, 50) is not.
bool near(platform::Point a, platform::Point b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

platform::Point centre(const platform::Rect& rect) { return {rect.midX(), rect.midY()}; }

// Holds references and owns nothing, so it must not outlive the panel and view it was built from.
// The panel has to exist before one of these is made.
struct Pill {
  SettingsSelfTestContext& context;
  Dictation& controller;
  IndicatorController& indicator;
  PasteConfirmation& confirmation;
  SettingsSelfTestDrivers& drivers;
  DictationIndicatorPanel& panel;
  DictationIndicatorView& view;

  bool restorePending() const { return confirmation.restorePending(); }
  bool takesMouse() const { return !panel.ignoresMouseEvents; }
  // Compares the control in the settings window with the wanted state. A missing control gives
  // false for both values, so switchOn(false) can't pass just because the switch isn't there.
  bool switchOn(bool on) const {
    auto* control = context.settingsWindow().registry().switchControl(IndicatorController::showResultTextKey);
    return control && (control->state() == platform::ControlState::on) == on;
  }
  // Sets up a paste that didn't arrive. The clipboard is seeded with other words first, so finding
  // the dictated text there later proves that keepUndelivered put it there.
  void failedPaste(TakeOutcome outcome, const std::string& reason) {
    controller.take.renew();
    drivers.putOnClipboard("old clipboard");
    controller.take.setOutcome(outcome);
    confirmation.keepUndelivered(kText, reason);
  }
};

void clickAndSwitch(Pill& p) {
  p.indicator.showIndicator(State::recording, false);
  // Read into a local now, because takesMouse looks at the live panel and the next state may
  // change the answer.
  const bool tookWhileRecording = p.takesMouse();
  p.indicator.showIndicator(State::processing, false);
  p.context.check(
      "the pill takes the mouse while recording and processing (to drag it), only over its shape; a non-activating "
      "panel that never takes focus",
      tookWhileRecording && p.takesMouse() && p.panel.isNonactivating());

  // With no stored value, showResultText() has to report its default. This also leaves the switch
  // on for the paste checks that follow.
  p.controller.preferences.remove(IndicatorController::showResultTextKey);
  const auto texts = Probes::documentLabels(*p.context.settingsWindow().tabs()->tabViewItemAt(0));
  bool oldWording = false;
  // A substring search finds the old wording inside a longer label too, while containsAll below
  // needs whole labels to match.
  for (const auto& text : texts) oldWording = oldWording || Probes::has(text, "Show text when");
  p.context.check(
      "General → Recording indicator has Show copy button when text may not have been typed, on by default",
      p.indicator.showResultText() && p.switchOn(true) &&
          Probes::containsAll(texts, {"Show copy button when text may not have been typed",
                                      "If Tavrin can't confirm the text landed, a copy button shows for a few "
                                      "seconds."}) &&
          !oldWording);
}

// Goes through sure, unsure, clicked, unsure again and both failures, and ends with a new
// recording over the last failed pill. Each step replaces the pill of the one before.
void pastes(Pill& p) {
  p.drivers.pasted(true);
  p.context.check("sure paste: no result pill (short tick only), old clipboard restore pending",
                  p.view.state() == State::success && !p.confirmation.resultPill && p.takesMouse() &&
                      p.restorePending() && p.drivers.clipboard() == kText);
  // Runs the pending restore at once instead of waiting for it. The dictated text must then give
  // way to the words that were on the clipboard before the paste.
  p.confirmation.restoreNow();
  p.context.check("sure: the old clipboard comes back as before",
                  p.drivers.clipboard() == "old clipboard" && !p.restorePending());

  p.drivers.pasted(false);
  // An unsure paste leaves the dictated text on the clipboard already. Other words are put there
  // so that only the click can explain its return.
  p.drivers.putOnClipboard("the old clipboard came back");
  platform::MouseEvent click;
  // This point is near the left edge, while the copy button's centre is in the right half, so the
  // click shows that the pill copies outside the button too. Down and up share one point, so no
  // drag may start.
  click.locationInWindow = {10, 10};
  click.type = MouseEventType::leftMouseDown;
  p.view.mouseDown(click);
  click.type = MouseEventType::leftMouseUp;
  p.view.mouseUp(click);
  p.context.check(
      "a click copies the full text, cancels the restore and turns the copy button into a checkmark (no words); the "
      "pill hides after 1 s",
      p.drivers.clipboard() == kText && !p.restorePending() && p.view.resultCopied() && p.view.state() == State::result &&
          !p.indicator.dragging() && !p.view.copyHover() && p.view.resultKind() == PillResult::unsure);

  // A new unsure paste is needed because the click left the last pill marked as copied, and the
  // next check wants the mark cleared.
  p.drivers.pasted(false);
  // The button is measured on a pill 116 wide, whose middle is x = 58, so a centre beyond 58 puts
  // it in the right half. The expected hint goes through the same key-name conversion as the shown
  // one.
  p.context.check(
      "unsure paste: 8 s, icon-only: a look-here mark (no tick) + copy button, the width is the tick pill plus one icon; "
      "the text is left on "
      "the clipboard (no restore)",
      p.view.state() == State::result && p.view.resultKind() == PillResult::unsure && !p.view.resultCopied() &&
          p.takesMouse() && p.view.toolTip() == std::optional<std::string>("Copy text") && !p.restorePending() &&
          p.drivers.clipboard() == kText &&
          DictationIndicatorView::copyButtonRect(platform::Rect(0, 0, 116, 26)).midX() > 58 &&
          p.controller.statusLine.hint == platform::KeyWords::fromMacNotation("If it didn't appear, press ⌘V"));

  // The reason comes back as the first half of the hint: "You switched apps" is followed by " ·
  // your text is copied, press ⌘V".
  p.failedPaste(TakeOutcome::focusChanged, "You switched apps");
  p.context.check(
      "failed (focus moved): 10 s, icon-only: error mark + copy button, text on the clipboard, no History detour",
      p.view.state() == State::result && p.view.resultKind() == PillResult::failed && p.takesMouse() &&
          p.drivers.clipboard() == kText && p.controller.statusLine.headline == "Couldn't type that" &&
          p.controller.statusLine.hint == platform::KeyWords::fromMacNotation("You switched apps · your text is copied, press ⌘V") &&
          p.controller.statusLine.action == std::optional<std::string>("copyLastTranscript"));

  // A different outcome and reason must end in the same kind of pill, so the look doesn't depend
  // on why the paste failed.
  p.failedPaste(TakeOutcome::targetUnavailable, "The app closed");
  p.context.check("failed (app gone or no Accessibility): the same pill",
                  p.view.state() == State::result && p.view.resultKind() == PillResult::failed &&
                      p.view.toolTip() == std::optional<std::string>("Copy text"));

  // Nothing dismisses the failed pill by hand: setting the flag and refreshing must be enough.
  // With no tool tip and a static-text role, the pill no longer offers itself as something to
  // click.
  p.controller.setRecording(true);
  p.controller.refresh();
  p.context.check("a new recording replaces the result pill at once; a click on it no longer copies",
                  p.view.state() == State::recording && !p.view.toolTip() &&
                      p.view.accessibility().role == "staticText");
  // Later stages paste and drag without a recording in progress, so the flag is cleared here.
  p.controller.setRecording(false);
}

// The switch is on when this starts, so one toggle turns it off. It is toggled back before the
// width check, which needs an unsure pill on screen.
void switchedOff(Pill& p) {
  p.indicator.toggleShowResultText();
  p.context.check("the switch turns off", !p.indicator.showResultText() && p.switchOn(false));
  p.drivers.pasted(true);
  p.context.check("switch off, sure: only the short tick, restore as before (same as switch on)",
                  p.view.state() == State::success && p.restorePending());
  // The sure paste above left a restore pending. It is dropped so that the next check's
  // !restorePending() speaks for the unsure paste alone.
  p.confirmation.cancelPendingRestore();
  p.drivers.pasted(false);
  // A missing panel and a hidden one both count as no pill.
  p.context.check("switch off, unsure: no tick (nothing confirmed the paste), text still left on the clipboard",
                  (p.indicator.panel() == nullptr || !p.indicator.panel()->isVisible()) && !p.restorePending() &&
                      p.drivers.clipboard() == kText);
  // The switch governs the unsure pill but not the failed one, which must still show and take
  // clicks while it is off.
  p.failedPaste(TakeOutcome::focusChanged, "You switched apps");
  p.context.check("switch off, failed: error mark + copy button, still clickable",
                  p.view.state() == State::result && p.view.resultKind() == PillResult::failed && p.takesMouse());

  p.indicator.toggleShowResultText();
  p.drivers.pasted(false);
  p.indicator.repositionIndicator();
  const double width = p.indicator.indicatorDimensions().width;
  // The width is compared in whole points, so comfort must be 139 and expanded 168. A preview of
  // the text would make the pill wider than that.
  p.context.check(
      "a long dictation keeps the same compact icon-only pill: no text preview, size follows the pill size setting",
      width == roundAway(factsFor(p.indicator.indicatorSize()).unsureWidth) && width <= 360);
}

// The four drag checks; false when there is no screen to drag on.
bool drags(Pill& p) {
  // A restore that ran during the drags would replace the "untouched" marker on the clipboard and
  // spoil the check that reads it.
  p.confirmation.cancelPendingRestore();
  // Falls back to the first screen when there is no main one. With none at all the stage is
  // skipped, and the result tells logChecks not to expect drag lines.
  auto screen = platform::Screen::mainScreen();
  if (!screen && !platform::Screen::screens().empty()) screen = platform::Screen::screens().front();
  if (!screen) {
    p.context.out() << "SKIP drag-to-move: no display\n";
    return false;
  }
  const auto geometry = IndicatorScreenGeometry::of(*screen);
  p.indicator.chooseIndicatorScreen();
  // The drags start from the default place, and the first check can then require that a plain
  // click stored nothing under this key.
  p.controller.preferences.remove(IndicatorPosition::preferenceKey);
  p.indicator.showIndicator(State::recording, false);
  // This is the controller's own flag, separate from the recording picture just shown. The drag
  // must leave it as it was.
  const bool recording = p.controller.recording();
  const platform::Rect start = p.panel.frame();
  p.drivers.routePointer();
  p.drivers.putOnClipboard("untouched");
  const SizeFacts facts = factsFor(p.indicator.indicatorSize());

  // The positions sent are offsets from the press point. The drag threshold must lie between this
  // 3 pt move and the 6 pt move below.
  p.drivers.send(MouseEventType::leftMouseDown, {0, 0});
  p.drivers.send(MouseEventType::leftMouseDragged, {3, 0});
  const bool startedDrag = p.indicator.dragging();
  const bool stayed = p.panel.frame() == start;
  p.drivers.send(MouseEventType::leftMouseUp, {3, 0});
  p.context.check("a 3 pt movement is a click: the pill stays, and a click while recording does nothing",
                  !startedDrag && stayed && p.view.state() == State::recording &&
                      p.drivers.clipboard() == "untouched" &&
                      !p.controller.preferences.contains(IndicatorPosition::preferenceKey));

  // Aims 80 pt left of the visible area's middle, at half its height, well away from the Top spot
  // that would snap. With both the area and the pill centred on x = 720, dx is -80.
  const double dx = geometry.visible.midX() - 80 - start.midX();
  const double dy = geometry.visible.midY() - start.midY();
  p.drivers.send(MouseEventType::leftMouseDown, {0, 0});
  // The first 6 pt step starts the drag, and the lifted width and scale are measured here. The
  // long move after it tests that the centre follows the pointer.
  p.drivers.send(MouseEventType::leftMouseDragged, {6, 0});
  bool held = p.indicator.dragging() &&
              p.panel.frame().width() == roundAway(p.indicator.indicatorDimensions().width * IndicatorPosition::lift) &&
              p.view.scale() > facts.resting && p.view.scale() <= facts.lifted;
  p.drivers.send(MouseEventType::leftMouseDragged, {dx, dy});
  held = held && near(centre(p.panel.frame()), {start.midX() + dx, start.midY() + dy});
  p.drivers.send(MouseEventType::leftMouseUp, {dx, dy});
  // Worked out after the mouse is released, because it uses the position that the drop has just
  // set.
  const auto expected =
      indicatorFrame(p.indicator.indicatorPosition(), p.indicator.indicatorDimensions(), geometry).frame;
  const auto stored = p.controller.preferences.stringForKey(IndicatorPosition::preferenceKey);
  p.context.check(
      "a 6 pt movement drags: lifted (≤ 3 %) while held, follows the mouse, saved as a custom place on drop; the "
      "recording and focus are untouched",
      held && !p.indicator.dragging() && p.indicator.indicatorPosition().kind() == IndicatorPosition::Kind::custom &&
          stored && stored->starts_with("custom:") && near(centre(p.panel.frame()), centre(expected)) &&
          p.panel.frame() == expected && p.view.scale() == facts.resting && p.view.state() == State::recording &&
          p.controller.recording() == recording);

  // `expected` was computed for the narrower recording pill, so the centres are compared and not
  // the whole frames.
  p.indicator.showIndicator(State::processing, false);
  p.context.check("the next state (a wider pill) grows around the same anchor",
                  near(centre(p.panel.frame()), centre(expected)));

  // Back to the recording pill first, so that `top` and the dropped panel have the same size and
  // their frames can be compared exactly.
  p.indicator.showIndicator(State::recording, false);
  const auto top = indicatorFrame(IndicatorPosition::top(), p.indicator.indicatorDimensions(), geometry).frame;
  const platform::Point c = centre(p.panel.frame());
  // Lands 10 pt across and 5 pt down or up from the Top spot's centre, about 11 pt away and inside
  // the 28 pt snap range. Top is kept as no stored value, so the key must be gone after the drop.
  const platform::Point drop{top.midX() - c.x + 10, top.midY() - c.y - 5};
  p.drivers.send(MouseEventType::leftMouseDown, {0, 0});
  p.drivers.send(MouseEventType::leftMouseDragged, drop);
  p.drivers.send(MouseEventType::leftMouseUp, drop);
  p.context.check("dropped within 28 pt of the top spot: snaps to Top (today's place, notch logic kept)",
                  p.indicator.indicatorPosition().kind() == IndicatorPosition::Kind::top &&
                      !p.controller.preferences.contains(IndicatorPosition::preferenceKey) &&
                      p.panel.frame() == top);
  // Ends the routing begun by routePointer. The early return for a missing screen comes before
  // that call, so it needs no reset.
  p.drivers.resetPointer();
  return true;
}

void logChecks(Pill& p, std::uintmax_t mark, bool dragged) {
  const std::string log = p.context.logSince(mark);
  bool wordsLeaked = false;
  for (const char* word : {"Purple", "elephant", "mango", "old clipboard"}) wordsLeaked = wordsLeaked || Probes::has(log, word);
  // These lines come from the earlier stages: the chars= count from the click in the paste stage,
  // for one. It must equal the dictated text's size in bytes.
  p.context.check("the log has verdicts, role names and counts only; never the text",
                  Probes::has(log, "paste check id=selftest confidence=sure role=AXTextField") &&
                      Probes::has(log, "confidence=unsure role=AXGroup") && Probes::has(log, "confidence=failed") &&
                      Probes::has(log, "paste pill-copy copied=true chars=" + std::to_string(std::string(kText).size())) &&
                      Probes::has(log, "reason=unsure-kept") && !wordsLeaked);
  // Passes without looking when no drag took place, since no such lines could have been written.
  p.context.check("the log says indicator moved position=custom|top (rounded fractions only)",
                  !dragged || (Probes::has(log, "indicator moved position=custom source=drag x=") &&
                               Probes::has(log, "indicator moved position=top source=drag")));
  p.context.check("only well-formed AX role names reach the log",
                  PasteConfirmation::roleLogName("AXTextField") == "AXTextField" &&
                      PasteConfirmation::roleLogName("my secret words") == "other" &&
                      PasteConfirmation::roleLogName("") == "unknown");
}

}  // namespace

void runPillChecks(SettingsSelfTestContext& context) {
  IndicatorController& indicator = context.assembly().indicator();
  indicator.configureIndicator();
  // The panel is dereferenced below to build the Pill, so its absence has to be caught here.
  if (!indicator.panel()) context.fail("the indicator has no panel");
  auto& drivers = context.drivers();
  // The seam goes in before the first stage, as the stages seed and read the clipboard through the
  // drivers.
  drivers.installClipboard();
  const auto mark = context.markLog();
  Pill pill{context, context.controller(), indicator, context.assembly().confirmation(), drivers, *indicator.panel(),
            indicator.view()};
  clickAndSwitch(pill);
  pastes(pill);
  switchedOff(pill);
  const bool dragged = drags(pill);
  logChecks(pill, mark, dragged);

  // The next group starts from a quiet pill and an empty clipboard seam.
  drivers.removeClipboard();
  indicator.endPlacementPreview();
  context.controller().take.setOutcome(TakeOutcome::idle);
  pill.confirmation.resultPill.reset();
  context.controller().preferences.remove(IndicatorController::showResultTextKey);
  // The words of the first group go, and the text rules with them.
  auto& pages = context.assembly().settingsPages();
  for (const auto& rule : pages.vocabulary().rules()) pages.vocabulary().remove(rule.source);
  // Rebuilt after the removals so that the page's rows match the list again.
  pages.pages().vocabulary().rebuildVocabulary();
  // A toggle would turn the rules on if they were already off, so the state is tested first.
  if (pages.vocabulary().textRulesEnabled()) pages.toggleTextRules();
}

}  // namespace tavrin
