/*
 * Adds a row that shows the state of the typing consent, a note on it and a button to ask again.
 * One sync closure reads the consent and writes all three views; it runs once during the build and
 * then as a registry step, so later answers appear without a rebuild.
 */
#include "settings/typing_consent_row.h"

#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

void TypingConsentRow::build(SettingsPageContext& context, platform::StackView& group) {
  const auto& reads = context.dispatcher.context().reads;
  // Without the read there is no row at all. This check also lets the closure below call its copy
  // of the read without testing it.
  if (!reads.typingConsent) return;
  auto& b = context.builder;
  auto button = b.button("typingConsent", "Ask again", askAgainAction);
  button->setIdentifier("typingConsent");
  // The button comes first because the width left for the texts is worked out from it.
  const double wrapAt = SettingsPageBuilder::textWidthBeside(button.get());
  auto heading = VantleUI::label(title, 13.5, platform::FontWeight::regular, SettingsTheme::text(), true);
  auto state = VantleUI::label("", 11.5, platform::FontWeight::medium, SettingsTheme::secondary(), true);
  auto note = VantleUI::label("", 11.5, platform::FontWeight::regular, SettingsTheme::secondary(), true);
  for (const auto& label : {heading, state, note}) label->setPreferredMaxLayoutWidth(wrapAt);
  state->setIdentifier("typingConsent.state");
  note->setIdentifier("typingConsent.note");
  button->setContentCompressionResistancePriority(1000, platform::Orientation::horizontal);
  button->setContentHuggingPriority(1000, platform::Orientation::horizontal);
  b.addRow(VantleUI::hstack({VantleUI::vstack({heading, state, note}, 3), VantleUI::spacer(), button}, 16), group);

  // The desktop answers in its own time, after the page was built.
  std::weak_ptr<platform::TextField> stateShown = state;
  std::weak_ptr<platform::TextField> noteShown = note;
  std::weak_ptr<VantleButton> buttonShown = button;
  const auto consentOf = reads.typingConsent;
  const auto sync = [stateShown, noteShown, buttonShown, consentOf] {
    const auto stateLabel = stateShown.lock();
    const auto noteLabel = noteShown.lock();
    const auto askAgain = buttonShown.lock();
    // The three views belong to one row, so if one is gone the step does nothing.
    if (!stateLabel || !noteLabel || !askAgain) return;
    const TypingConsent consent = consentOf();
    const TypingConsent::Words words = consent.words();
    const std::string state = "●  " + words.state;
    if (stateLabel->stringValue() != state) stateLabel->setStringValue(state);
    // Allowed is tested first, so it shows the success colour even if the words also offer to ask
    // again. A state that is neither gets the secondary colour.
    stateLabel->setTextColor(consent.allowed()  ? SettingsTheme::success()
                             : words.askAgain ? SettingsTheme::error()
                                              : SettingsTheme::secondary());
    if (noteLabel->stringValue() != words.note) noteLabel->setStringValue(words.note);
    // Hidden and askAgain should be opposites, so equal values mean the button is out of date:
    // hidden and askAgain both true makes it visible.
    if (askAgain->isHidden() == words.askAgain) askAgain->setHidden(!words.askAgain);
  };
  sync();
  context.registry.setSyncStep(SettingsSyncStep::pageExtras, "typingConsent", sync);
}

}  // namespace tavrin
