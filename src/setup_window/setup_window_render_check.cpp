// SetupWindowController: the check page — the welcome card or the three check
// rows (chip, memory, free space), the status line, the problem card and the
// edition choice. Stateless: everything is recomputed from the flow.
#include <cmath>
#include <vector>

#include "setup_window/setup_window_controller.h"
#include "platform/system_words.h"
#include "ui_kit/theme.h"

namespace tavrin {

using platform::Color;

namespace {

// One row of the check card. An empty fact means not checked yet, which differs from false; the
// row then shows goodTitle in neutral colours as the name of the check.
struct RowFacts {
  std::optional<bool> fact;
  std::string goodTitle;
  std::string badTitle;
  // Low memory uses the accent colour and the other two the error colour, because low memory only
  // slows dictation.
  Color badColor;
  std::string value;
};

// Empty parts are dropped together with their separator, so an unknown value leaves no stray dot:
// "A", "" and "B" give "A · B". Nothing known gives an empty string.
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

// Chooses between the welcome card and the check results. The welcome shows only before any check,
// with nothing busy and no phase failed; a failure elsewhere must bring the user to the results
// instead.
void SetupWindowController::renderCheckPage() {
  bool anyFailed = false;
  for (SetupPhase p : allSetupPhases) anyFailed = anyFailed || flow_.state(p) == SetupStepState::failed;
  const bool busy = flow_.running() || flow_.probing();
  const bool fresh = flow_.state(SetupPhase::check) == SetupStepState::pending && !busy;
  if (fresh && !anyFailed) {
    v_.titleLabel->setStringValue(platform::SystemWords::say(SetupWindowTexts::welcomeTitle));
    // Runs before the welcome settings because it writes the body text and, with the check still
    // pending, reveals the check card. The lines after it override both; in the other order, both
    // cards would show.
    renderCheck();
    v_.bodyLabel->setStringValue(SetupWindowTexts::welcomeLine);
    v_.welcomeCard->setHidden(false);
    v_.checkCard->setHidden(true);
    return;
  }
  v_.titleLabel->setStringValue(platform::SystemWords::say("Check this Mac"));
  renderCheck();
  v_.welcomeCard->setHidden(true);
}

// Fills rows, problem card and status from the check facts, then lets renderEditions() take over
// once the check is done. Texts are written even into hidden cards; visibility is decided
// separately.
void SetupWindowController::renderCheck() {
  const SetupStepState state = flow_.state(SetupPhase::check);
  const SetupCheckFacts& facts = flow_.checkFacts();
  const std::string chip = SetupWindowTexts::chipName(machine_.cpuBrand());
  // After a failure the promise of a few seconds is dropped, as nothing is being waited for.
  v_.bodyLabel->setStringValue(state == SetupStepState::failed
                                   ? platform::SystemWords::say("Making sure your Mac can run Tavrin.")
                                   : platform::SystemWords::say("Making sure your Mac can run Tavrin. This takes a few seconds."));
  // One rule for every processor: the tool's check says whether this one runs Tavrin.
  const std::string chipTitle = platform::SystemWords::say("Apple Mac (M-series chip)");

  // Needed and free space may be known separately, so each is added alone and the separator
  // appears only when both are there.
  std::vector<std::string> disk;
  if (facts.needGB) disk.push_back("needs " + SetupWindowTexts::gb(*facts.needGB) + " GB");
  if (facts.freeGB) disk.push_back("you have " + SetupWindowTexts::gb(*facts.freeGB) + " GB");
  const RowFacts rows[3] = {
      {facts.supported, chipTitle, platform::SystemWords::say("Not an Apple M-series Mac"), VantlePalette::error(), chip},
      {facts.ramOK, "Enough memory", "Less memory than recommended", VantlePalette::accent(),
       facts.ramGB ? SetupWindowTexts::gb(*facts.ramGB) + " GB" : ""},
      {facts.diskOK, "Enough free space", "Not enough free space", VantlePalette::error(), join(disk, " · ")},
  };
  for (std::size_t i = 0; i < v_.checkRows.size() && i < 3; ++i) {
    const SetupCheckRow& row = v_.checkRows[i];
    const RowFacts& r = rows[i];
    // Tests whether there is an answer, not what it is; a known false goes on to the lines below,
    // where dereferencing is valid.
    if (!r.fact) {
      row.mark->setStringValue("○");
      row.mark->setTextColor(VantlePalette::secondary());
      row.title->setStringValue(r.goodTitle);
      row.title->setTextColor(VantlePalette::text().withAlpha(0.82));
      row.value->setStringValue(flow_.running() ? "…" : "");
      continue;
    }
    row.mark->setStringValue(*r.fact ? "✓" : "!");
    row.mark->setTextColor(*r.fact ? VantlePalette::success() : r.badColor);
    row.title->setStringValue(*r.fact ? r.goodTitle : r.badTitle);
    row.title->setTextColor(VantlePalette::text());
    row.value->setStringValue(r.value);
  }

  const bool failed = state == SetupStepState::failed;
  v_.problemCard->setHidden(!failed);
  // Comparing an optional with false is true only for a known false, so an unfinished check
  // doesn't blame the chip or disk. The chip comes first because freeing space wouldn't help an
  // unsupported Mac; a failure with neither cause is put down to the tools.
  if (facts.supported == false) {
    v_.problemTitle->setStringValue(platform::SystemWords::say("Tavrin needs a Mac with an Apple M-series chip."));
    v_.problemTip->setStringValue(platform::SystemWords::say("This Mac can't run the speech model."));
  } else if (facts.diskOK == false) {
    // Rounded up so the advice is enough: needing 12.3 with 9.1 free is 3.2 short and asks for 4.
    // The minimum of 1 avoids asking for 0 GB when the figures are missing or equal.
    const double shortfall = std::max(1.0, std::ceil(facts.needGB.value_or(0) - facts.freeGB.value_or(0)));
    v_.problemTitle->setStringValue("Free up about " + SetupWindowTexts::gb(shortfall) + " GB, then check again.");
    v_.problemTip->setStringValue("Tip: empty the Trash, or delete old downloads.");
  } else {
    v_.problemTitle->setStringValue("Setup couldn't get its tools ready.");
    v_.problemTip->setStringValue("Check your internet connection, then check again.");
  }

  std::string status;
  Color statusColor = VantlePalette::secondary();
  // A failure leaves the status empty, since the problem card already speaks for it.
  if (failed) {
    status.clear();
  } else if (flow_.running() && flow_.phase() == SetupPhase::check) {
    status = "Checking…";
  } else if (state == SetupStepState::done && facts.ramOK == false) {
    status = "Tavrin will work, but may be slow. Close other apps while you dictate.";
  } else if (state == SetupStepState::done) {
    status = platform::SystemWords::say("All good. Your Mac is ready.");
    statusColor = VantlePalette::success();
  }
  v_.checkStatus->setStringValue(status);
  v_.checkStatus->setTextColor(statusColor);

  // Editions are offered only after a finished check. Both branches set both views, so checking
  // again hides the choice made available by an earlier run.
  if (state != SetupStepState::done) {
    v_.editionGroup->setHidden(true);
    v_.checkCard->setHidden(false);
  } else {
    renderEditions();
  }
  // Comes last because renderEditions() may have replaced the status; deciding earlier would judge
  // the wrong text.
  v_.checkStatus->setHidden(v_.checkStatus->stringValue().empty());
  v_.noteLabel->setHidden(v_.noteLabel->stringValue().empty());
}

// With choices to offer, the edition group takes the check card's place and the three rows shrink
// to one status line. Without any, the card stays and the texts from renderCheck() stand.
void SetupWindowController::renderEditions() {
  const std::vector<SetupEdition>& choices = flow_.editionChoices();
  const bool offered = !choices.empty();
  v_.editionGroup->setHidden(!offered);
  v_.checkCard->setHidden(offered);
  if (!offered) return;
  const SetupCheckFacts& facts = flow_.checkFacts();
  v_.bodyLabel->setStringValue(platform::SystemWords::say("Making sure your Mac can run Tavrin."));
  // Replaces the status just written by renderCheck(), so this must run after it. Unknown memory
  // or space is left out by join().
  v_.checkStatus->setStringValue(
      platform::SystemWords::say("✓  This Mac is ready  ·  ") +
      join({SetupWindowTexts::chipName(machine_.cpuBrand()),
            facts.ramGB ? SetupWindowTexts::gb(*facts.ramGB) + " GB memory" : "",
            facts.freeGB ? SetupWindowTexts::gb(*facts.freeGB) + " GB free" : ""},
           " · "));
  v_.checkStatus->setTextColor(VantlePalette::success());
  v_.editionWhy->setStringValue(flow_.editionWhy());
  v_.editionWhy->setHidden(flow_.editionWhy().empty());
  for (const SetupEdition& edition : choices) {
    auto it = v_.editionCards.find(edition.id);
    if (it == v_.editionCards.end()) continue;  // no card for an unknown edition
    const SetupEditionCard& c = it->second;
    const bool chosen = flow_.edition() == edition.id;
    platform::LayerStyle& layer = c.card->layer();
    layer.borderColor = chosen ? VantlePalette::accent() : VantlePalette::border();
    layer.borderWidth = chosen ? 1.5 : 1.0;
    c.title->setStringValue(std::string(chosen ? "◉" : "○") + "  " + edition.name);
    c.title->setTextColor(edition.available ? VantlePalette::text() : VantlePalette::secondary());
    // An unavailable edition gives no size and uses the detail line for its reason, in the error
    // colour, so the card explains why it can't be chosen.
    c.size->setStringValue(edition.available ? edition.sizeText() : "");
    c.detail->setStringValue(edition.available ? edition.summary : edition.reason);
    c.detail->setTextColor(edition.available ? VantlePalette::secondary() : VantlePalette::error());
    c.badge->setHidden(!edition.bestFit);
    // The ring, border and badge only speak to the eye, so the same facts are put into words for
    // assistive technology, for example the name followed by ", best fit, chosen".
    std::string accessibilityLabel = edition.name;
    if (edition.bestFit) accessibilityLabel += ", best fit";
    if (chosen) accessibilityLabel += ", chosen";
    if (!edition.available) accessibilityLabel += ", " + edition.reason;
    c.card->accessibility().label = accessibilityLabel;
  }
}

}  // namespace tavrin
