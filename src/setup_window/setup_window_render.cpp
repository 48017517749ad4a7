// SetupWindowController::render: the one redraw of the setup window. It reads
// the flow and the window's switches and sets every text, mark, colour,
// visibility and enabled state; it never changes the flow. Idempotent.
#include <cmath>
#include <cstdio>

#include "foundation/size_text.h"
#include "setup_window/setup_window_controller.h"
#include "platform/system_words.h"
#include "ui_kit/theme.h"
#include "setup_window/setup_text_helpers.h"

namespace tavrin {

using platform::Color;
using platform::FontWeight;

namespace {

void show(platform::View& view, bool visible) { view.setHidden(!visible); }

// A state's mark and its colour travel together, so the sidebar can't pair a tick with the wrong
// colour.
struct StepLook {
  const char* mark;
  Color color;
};

// Skipped looks like pending, and failed looks like running: the sidebar shows where the user
// stands, while the page itself explains a failure.
StepLook stepLook(SetupStepState state) {
  switch (state) {
    case SetupStepState::pending:
    case SetupStepState::skipped:
      return {"○", VantlePalette::secondary()};
    case SetupStepState::running:
    case SetupStepState::failed:
      return {"●", VantlePalette::accent()};
    case SetupStepState::done:
      return {"✓", VantlePalette::success()};
  }
  // Reached only if the value is none of the listed states. Without a default case, a compiler can
  // still warn when a new state is added to the enum but not here.
  return {"○", VantlePalette::secondary()};
}

}  // namespace

// The page is derived once and passed on, so the visible page, the frame and the details group
// can't disagree within one redraw. Only the current page's texts are refreshed; the others stay
// hidden and are filled when they become current.
void SetupWindowController::render() {
  const Page current = page();
  renderSidebar();
  // The title and body labels are shared between pages, so the page's own function below must set
  // them after each page change.
  for (const auto& [key, view] : v_.pages) show(*view, key == current);
  renderFrame(current);
  switch (current) {
    case Page::check:
      renderCheckPage();
      break;
    case Page::agree:
      renderAgreePage();
      break;
    case Page::install:
      renderInstallPage();
      break;
    case Page::permissions:
      renderPermissionsPage();
      break;
    case Page::ready:
      renderReadyPage();
      break;
  }
  // Runs for every page, because the details group must also be hidden again after leaving a page
  // that shows it.
  renderDetails(current);
  v_.primaryButton->setLabel(primaryTitle());
  v_.primaryButton->setEnabled(primaryEnabled());
  v_.primaryButton->updateLook();
}

// Writes a mark and a title for each step that has a label. Both come from stepState(), the same
// navigation rules that choose the page, so the sidebar keeps no progress of its own.
void SetupWindowController::renderSidebar() {
  for (SetupStep step : allSetupSteps) {
    auto it = v_.stepLabels.find(step);
    // A step without a label is passed over, so the sidebar may show fewer steps than the flow
    // knows.
    if (it == v_.stepLabels.end()) continue;
    const SetupStepState state = stepState(step);
    const StepLook look = stepLook(state);
    platform::AttributedText text(std::string(look.mark) + "   ", attributes(15, FontWeight::bold, look.color));
    // A pending title is drawn in slightly faded text colour, brighter than its secondary mark.
    // Other states reuse the mark's colour: a done step has both tick and title in the success
    // colour.
    const Color titleColor = state == SetupStepState::pending ? VantlePalette::text().withAlpha(0.82) : look.color;
    text.append(title(step), attributes(15.5, FontWeight::regular, titleColor));
    it->second->setAttributedStringValue(text);
  }
}

// The ready page replaces the whole normal layout: sidebar, body and close button give way to
// readyView. Both sides are set on each redraw, so moving in either direction leaves no remnant of
// the other layout.
void SetupWindowController::renderFrame(Page current) {
  const bool ready = current == Page::ready;
  show(*v_.sidebar, !ready);
  show(*v_.body, !ready);
  show(*v_.closeButton, !ready);
  show(*v_.readyView, ready);
  show(*v_.backButton, current == Page::agree);
  // Back is disabled while the flow runs, so the user can't leave the page through it in the
  // middle of an operation.
  v_.backButton->setEnabled(!flow_.running());
  v_.backButton->updateLook();
}

// The edition decides most of this page: Lite has no other download options, its own third point
// and a separate punctuation size line. Busy covers probing as well as running, and freezes the
// inputs in both cases.
void SetupWindowController::renderAgreePage() {
  const bool lite = flow_.isLite();
  const bool busy = flow_.running() || flow_.probing();
  v_.titleLabel->setStringValue("Agree to licence");
  v_.bodyLabel->setStringValue(lite ? "Tavrin Lite uses a free speech model. Please agree to its licence."
                                    : "Tavrin uses a free speech model. Please agree to its licence.");
  // Lite hides the group without clearing advancedOpen_, so switching back to the other edition
  // finds the group as the user left it.
  const bool advanced = advancedOpen_ && !lite;
  show(*v_.advancedGroup, advanced);
  // The other download options take the room the page's spacing gives up:
  // every line of both cards stays whole.
  const bool crowded = advanced || agreeProblem_.has_value();
  v_.agreePage->setSpacing(crowded ? 10 : 16);
  // The custom spacing applies after the page's first arranged view, so the page must already have
  // one when this runs.
  v_.agreePage->setCustomSpacing(crowded ? 12 : 20, v_.agreePage->arrangedSubviews().front().get());
  v_.agreePointList->setSpacing(crowded ? 8 : 12);
  // The text's superview is the row that holds it, so the wider gap falls after the last point.
  // agreePoints must not be empty here: back() on an empty vector is undefined, although the loop
  // further down accepts any length.
  v_.agreePointList->setCustomSpacing(crowded ? 12 : 18, v_.agreePoints.back().text->superview());
  v_.advancedButton->setLabel(advancedOpen_ ? "Hide other download options" : "Other download options");
  v_.advancedButton->updateLook();
  show(*v_.advancedButton, !lite);
  v_.readLicenseButton->setToolTip(std::string("Read the full model licence"));
  // The optional drives both text and visibility, so clearing agreeProblem_ removes the old
  // message and also lets the spacing relax on the next redraw.
  v_.errorLabel->setStringValue(agreeProblem_.value_or(""));
  show(*v_.errorLabel, agreeProblem_.has_value());
  v_.tokenField->setEnabled(!busy);
  v_.punctuationSwitch->setEnabled(!busy);
  v_.advancedButton->setEnabled(!busy);
  v_.openModelButton->setEnabled(!busy);

  static const std::pair<const char*, const char*> pro[] = {
      {"✓", "Free to use, for personal and work."},
      {"✓", "Runs on your Mac. Your voice never leaves it."},
      {"✕", "No harmful uses: no deepfakes, scams or spying."}};
  static const std::pair<const char*, const char*> liteRows[] = {
      {"✓", "Free to use, for personal and work."},
      {"✓", "Runs on your Mac. Your voice never leaves it."},
      {"✓", ""}};
  const auto* rows = lite ? liteRows : pro;
  // Bounded by the labels that exist and by the three table rows; a fourth row would need both
  // tables and this limit changed.
  for (std::size_t i = 0; i < v_.agreePoints.size() && i < 3; ++i) {
    v_.agreePoints[i].mark->setStringValue(rows[i].first);
    v_.agreePoints[i].text->setStringValue(platform::SystemWords::say(rows[i].second));
  }
  // Lite's size point names the same download as its install button.
  if (lite && v_.agreePoints.size() >= 3) {
    // Must follow the loop, which writes the third row from the table and would otherwise
    // overwrite this line. The size comes from the flow's Lite licence, so it can't be held in a
    // static table.
    v_.agreePoints[2].text->setStringValue("Small: about " + flow_.liteLicense().sizeText() + ". Numbers come out as words.");
  }

  const double size = flow_.punctuationGB();
  // The extra size appears in one place only: on its own line for Lite, together with the memory
  // figure, or inside the detail sentence otherwise. The unused label is emptied as well as
  // hidden, so no text from the other edition stays behind.
  if (lite) {
    v_.punctDetail->setStringValue("Adds commas and full stops for you.");
    v_.punctSizeLabel->setStringValue(SetupWindowTexts::punctuationLiteLine(size, memoryGB_));
    show(*v_.punctSizeLabel, true);
  } else {
    v_.punctDetail->setStringValue("Adds commas and full stops for you. Extra " + SizeText::gigabytes(size) + ".");
    v_.punctSizeLabel->setStringValue("");
    show(*v_.punctSizeLabel, false);
  }
  // Depends on the memory figure alone, so the caution is the same for both editions.
  const std::optional<std::string> caution = SetupWindowTexts::punctuationCaution(memoryGB_);
  v_.punctCautionLabel->setStringValue(caution.value_or(""));
  show(*v_.punctCautionLabel, caution.has_value());
}

// Works out the percentage first, then picks the words by priority: failure, then pause, then
// stage. The order matters because the stage keeps its value while paused or failed, and testing
// it first would announce work that has stopped.
void SetupWindowController::renderInstallPage() {
  v_.titleLabel->setStringValue("Install");
  const bool failed = installFailed();
  const bool paused = flow_.paused();
  const SetupInstallStage stage = flow_.installStage();
  const SetupDownloadMeter& meter = flow_.meter();
  // Two sources feed the bar. Downloading uses the byte meter: 45 of 60 bytes gives 75, and more
  // bytes than expected stops at 100. Other stages use the flow's own progress, or 0 when there is
  // none. An unknown total also stays at 0, which avoids dividing by zero.
  double pct = 0;
  if (stage == SetupInstallStage::downloading) {
    if (meter.total() > 0) {
      pct = std::min(static_cast<double>(meter.done()) / static_cast<double>(meter.total()), 1.0) * 100;
    }
  } else {
    pct = flow_.progress().value_or(0);
  }
  v_.progressBar->setValue(pct);
  v_.progressBar->setDimmed(failed || paused);
  // A live download shows "0%" from the start, but another stage, or a failed one, shows a figure
  // only once it is above zero.
  const bool showPercent = (stage == SetupInstallStage::downloading && !failed) || pct > 0;
  // Truncated, not rounded: 99.7 reads "99%", so "100%" can't appear before the bar is full.
  v_.percentLabel->setStringValue(showPercent ? std::to_string(static_cast<long long>(std::trunc(pct))) + "%" : "");
  v_.percentLabel->setTextColor(failed || paused ? VantlePalette::secondary() : VantlePalette::accent());
  show(*v_.stageRow, !failed);
  show(*v_.installNote, !failed && !paused);
  // Cleared up front because only a pause and a measured download fill it; in the other branches
  // an old estimate would remain.
  v_.etaLabel->setStringValue("");

  if (failed) {
    // Both error texts are joined before they are classified, so a clue in either one can decide
    // the title, the message and whether the connection is blamed.
    std::string failure = flow_.errorText().value_or("");
    failure += " " + flow_.lastError();
    const SetupInstallProblem problem = SetupWindowTexts::installProblem(failure);
    v_.bodyLabel->setStringValue(SetupWindowTexts::explanation(Page::install, problem.connection));
    v_.installTitle->setStringValue(problem.title);
    v_.bytesLabel->setStringValue(problem.message);
  } else {
    v_.bodyLabel->setStringValue(SetupWindowTexts::explanation(Page::install, false));
    if (paused) {
      v_.installTitle->setStringValue("Paused");
      v_.bytesLabel->setStringValue(SetupFlow::pausedMessage);
      // The pause message occupies the bytes label, so the amount downloaded so far moves to the
      // estimate's place.
      if (meter.total() > 0) v_.etaLabel->setStringValue(meter.bytesText());
    } else if (stage == SetupInstallStage::checking) {
      v_.installTitle->setStringValue("Checking files…");
      v_.bytesLabel->setStringValue("Making sure everything is complete.");
    } else if (stage == SetupInstallStage::preparing) {
      v_.installTitle->setStringValue("Preparing…");
      v_.bytesLabel->setStringValue("Getting the speech engine ready.");
    } else if (meter.total() > 0) {
      v_.installTitle->setStringValue("Downloading speech model…");
      v_.bytesLabel->setStringValue(meter.bytesText());
      // Stays empty when the speed is unknown or zero, which avoids a division by zero;
      // remainingText() receives that emptiness and words it. With 900 in total, 600 done and a
      // speed of 10, it gets 30 seconds.
      std::optional<double> seconds;
      if (std::optional<double> speed = meter.speed(); speed && *speed > 0) {
        // Held at zero, since a download that runs past its expected total would otherwise give a
        // negative time.
        seconds = static_cast<double>(std::max<std::int64_t>(meter.total() - meter.done(), 0)) / *speed;
      }
      v_.etaLabel->setStringValue(SetupDownloadMeter::remainingText(seconds));
    } else {
      v_.installTitle->setStringValue("Downloading speech model…");
      // No known total means either that the model phase was skipped or that the size hasn't
      // arrived yet; the phase state tells them apart.
      v_.bytesLabel->setStringValue(flow_.state(SetupPhase::model) == SetupStepState::skipped
                                        ? platform::SystemWords::say("Already on this Mac.")
                                        : "Starting the download…");
    }
  }
  // Stages are compared by raw value, so the raw order must match the order of work: lower ones
  // look finished, the equal one current and higher ones still to come.
  for (const auto& [labelStage, stageLabel] : v_.stageLabels) {
    const Color color = rawValue(labelStage) < rawValue(stage)    ? VantlePalette::success()
                        : rawValue(labelStage) == rawValue(stage) ? VantlePalette::text()
                                                                  : VantlePalette::secondary();
    platform::AttributedText text("●  ", attributes(12, FontWeight::regular, color));
    text.append(title(labelStage), attributes(13.5, FontWeight::regular, color));
    stageLabel->setAttributedStringValue(text);
  }
}

// Two separate answers meet here: the platform's permission pair and the desktop's consent to
// typing. The platform comes first, so consent is shown only once accessibility has been granted.
void SetupWindowController::renderPermissionsPage() {
  v_.titleLabel->setStringValue("Permissions");
  v_.bodyLabel->setStringValue(SetupWindowTexts::explanation(Page::permissions, false));
  const auto [microphone, accessibility] = permissionState();
  show(*v_.microphoneAllowed, microphone);
  show(*v_.microphoneButton, !microphone);
  // Where the desktop asks in a dialog of its own, "Allowed" waits for its answer.
  const TypingConsent consent = typingConsent();
  const TypingConsent::Words words = consent.words();
  v_.accessibilityAllowed->setStringValue("●  " + words.state);
  // A refusal that can be asked again is drawn as an error; an answer that is neither allowed nor
  // repeatable stays neutral.
  v_.accessibilityAllowed->setTextColor(consent.allowed() ? VantlePalette::success()
                                        : words.askAgain  ? VantlePalette::error()
                                                          : VantlePalette::secondary());
  show(*v_.accessibilityAllowed, accessibility);
  show(*v_.accessibilityButton, !accessibility);
  // Needs all three: accessibility granted, a consent that can be asked again, and a hook to do
  // it. Without the hook the button would have nothing to call.
  show(*v_.typingAskAgainButton, accessibility && words.askAgain && hooks_.askTypingConsentAgain != nullptr);
  const bool platformNote = !microphone || !accessibility;
  // A missing platform permission takes over the note, since it has to be dealt with first. With
  // both granted, the consent's own note appears, but only while typing isn't allowed.
  v_.permissionsNote->setStringValue(
      platformNote ? platform::SystemWords::say("“Allow” opens System Settings. Switch Tavrin on, then come back here.")
                   : words.note);
  show(*v_.permissionsNote, platformNote || !consent.allowed());
}

// The captions prefer the desktop's own key phrase, because there the key the user presses is
// bound outside this program; otherwise the shortcut's words are used.
void SetupWindowController::renderReadyPage() {
  for (const auto& cap : v_.keyCaps) cap->setText(shortcut_.capText());
  const auto desktopKey = hooks_.desktopKeyPhrase ? hooks_.desktopKeyPhrase() : std::nullopt;
  const std::string captions[3][2] = {{"1.", desktopKey ? *desktopKey : shortcut_.tapPhrase()},
                                      {"2.", "Speak"},
                                      {"3.", desktopKey ? desktopKey->substr(0, desktopKey->find(' ')) + " again" : shortcut_.tapAgain()}};
  for (std::size_t i = 0; i < v_.readyCaptions.size() && i < 3; ++i) {
    platform::AttributedText text(captions[i][0] + std::string(" "),
                                  attributes(15, FontWeight::bold, VantlePalette::text()));
    text.append(captions[i][1], attributes(15, FontWeight::regular, VantlePalette::text()));
    v_.readyCaptions[i]->setAttributedStringValue(text);
  }
}

// The install page always offers the details; the check page does so only after a failure, when
// there is something to look up. Export follows failure alone.
void SetupWindowController::renderDetails(Page current) {
  bool anyFailed = false;
  for (SetupPhase p : allSetupPhases) anyFailed = anyFailed || flow_.state(p) == SetupStepState::failed;
  show(*v_.detailsGroup, current == Page::install || (current == Page::check && anyFailed));
  show(*v_.activityScroll, detailsOpen_);
  v_.detailsButton->setPrefix(detailsOpen_ ? "⌄ " : "› ");
  v_.detailsButton->setLabel(detailsOpen_ ? "Hide details" : "Show details");
  v_.detailsButton->updateLook();
  show(*v_.exportButton, anyFailed);
  // Visibility and labels above are refreshed each time, but the log is rebuilt only when its
  // revision changes. Without this guard, any redraw, even one from activating the window, would
  // pull a reader who had scrolled up back to the end.
  if (flow_.activityRevision() == activityShown_) return;
  std::string text;
  for (const std::string& line : flow_.activity()) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  v_.activityView->setString(std::move(text));
  v_.activityScroll->fitDocument();
  // Recorded only after the text is in place. The field starts at the largest 64-bit value, so an
  // ordinary first revision counts as new.
  activityShown_ = flow_.activityRevision();
  // The end of the log: the bottom edge of the document.
  const platform::Rect all = v_.activityView->bounds();
  // In a flipped view y grows downwards, so the bottom edge is maxY: with a height of 400 the
  // one-point target starts at 399 and stays inside. Unflipped, the bottom is minY. The bounds are
  // read after fitDocument(), once the new text is set.
  const double endY = v_.activityView->isFlipped() ? all.maxY() - 1 : all.minY();
  v_.activityView->scrollRectToVisible(platform::Rect(0, endY, 1, 1));
}

}  // namespace tavrin
