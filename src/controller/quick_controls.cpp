/*
 * Builds the popover that hangs from the status item and turns clicks in it into controller calls.
 * The content is a throwaway view tree: `build` reads the controller's state, `install` places the
 * result in a bare view and measures it, and `show` and `refresh` wrap that view in a new content
 * controller, so a changed state means a new tree and not an edited one. Buttons share one target
 * and one action name; the identifier given to a button when it is built travels through
 * `quickAction` to `perform`, which picks the call. An identifier therefore has to be spelled the
 * same in both places.
 */
#include "controller/quick_controls.h"

#include "controller/dictation.h"
#include "controller/status_presenter.h"
#include "platform/system_words.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/status_item.h"
#include "ui_kit/buttons.h"
#include "ui_kit/pill_chip.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/settings_controls.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

namespace {

using platform::LayoutConstraint;
using platform::Orientation;
using platform::StackAlignment;
using platform::View;

// The constructor registers its handler under this name, so a button built here must send the same
// one to be heard.
constexpr const char* kAction = "quickAction";

// Trailing and bottom insets are negated because those anchors count rightward and downward: an
// inset of 18 becomes -18, while +18 would push the content outside the container. Autoresizing
// translation is switched off first, or the constraints it generates would conflict with these
// four.
void pin(View& content, View& container, platform::EdgeInsets inset) {
  content.setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activate({
      content.leadingAnchor().constraintEqualTo(container.leadingAnchor(), inset.left),
      content.trailingAnchor().constraintEqualTo(container.trailingAnchor(), -inset.right),
      content.topAnchor().constraintEqualTo(container.topAnchor(), inset.top),
      content.bottomAnchor().constraintEqualTo(container.bottomAnchor(), -inset.bottom),
  });
}

std::shared_ptr<QuickRow> row(const std::string& title, std::optional<std::string> value,
                              std::optional<std::string> symbol, const std::string& id, platform::ActionTarget* target) {
  auto quick = std::make_shared<QuickRow>(title, std::move(value), std::move(symbol), id, target, kAction);
  quick->setBordered(false);
  quick->setButtonType(platform::ButtonType::momentaryChange);
  quick->focusRingType = platform::FocusRingType::exterior;
  quick->updateAccessibility();
  return quick;
}

}  // namespace

QuickControls::QuickControls(Dictation& controller) : d_(controller) {
  // The handler keeps a bare `this`. That holds because the class can be neither copied nor
  // assigned, so `target_` stays with the object the pointer names.
  target_.on(kAction, [this](platform::UIObject* sender) { quickAction(sender); });
}

const std::map<std::string, std::string>& QuickControls::modeHints() {
  // Built on the first call and kept until the program ends, so `addModeRows` may compare an
  // iterator from one call with `end()` from another.
  static const std::map<std::string, std::string> hints = {
      {"default", "Types what you say, with punctuation, in the language you speak."},
      {"prompt",
       "Ask for an email, a letter, a story or an image prompt. Add a language, like “in Hindi”, to write in it."},
  };
  return hints;
}

// The tone alone would not do: messages such as "Recording exported" are sent with the ready tone
// too, and they must keep their own hint and get no lock chip.
bool QuickControls::readyState() const {
  return d_.statusLine.headline == "Ready" && d_.statusLine.tone == StatusTone::ready;
}

std::string QuickControls::shownHint() const {
  const std::string& hint = d_.statusLine.hint;
  // The reassurance replaces an empty hint or the standard ready hint. Any other hint set while
  // ready still gets through.
  if (readyState() && (hint.empty() || hint == d_.readyHint())) return platform::SystemWords::say("Your voice never leaves this Mac");
  return hint;
}

void QuickControls::show() {
  auto* item = d_.presenter().statusItem();
  // Without a status item button there is nothing to anchor the popover to, so nothing is created
  // either.
  if (item == nullptr || item->button() == nullptr) return;
  if (!popover_) popover_ = std::make_shared<platform::Popover>();
  popover_->behavior = platform::PopoverBehavior::transient;
  auto view = std::make_shared<View>();
  popover_->setContentViewController(std::make_shared<platform::ViewController>(view));
  // `install` fills the view and returns its fitted size, so the popover has its final size before
  // it appears.
  popover_->contentSize = install(*view);
  platform::Application::shared().activate();
  auto* button = item->button();
  popover_->show(button->bounds(), button, platform::RectEdge::minY);
  if (d_.services.support.scheduleSupportPrompt) d_.services.support.scheduleSupportPrompt();
}

void QuickControls::close() {
  // The popover object is kept after closing, and the next `show` reuses it with new content.
  if (popover_) popover_->performClose();
}

void QuickControls::refresh() {
  // A hidden popover needs no update, since `show` builds new content anyway. The test also
  // guarantees that `popover_` is set for the lines below.
  if (!shown()) return;
  auto view = std::make_shared<View>();
  popover_->setContentViewController(std::make_shared<platform::ViewController>(view));
  popover_->contentSize = install(*view);
  popover_->contentDidChange();
}

// The view is emptied first, so filling the same view twice does not stack two copies of the
// content.
platform::Size QuickControls::install(View& view) {
  while (!view.subviews().empty()) view.subviews().back()->removeFromSuperview();
  auto content = build();
  view.addSubview(content);
  pin(*content, view, {0, 0, 0, 0});
  // The content has a fixed width, so it is the height that follows from the rows present. With
  // zero insets the content's fitting size is also the size of the view.
  const platform::Size size = content->fittingSize();
  view.setFrameSize(size);
  view.layoutSubtreeIfNeeded();
  return size;
}

// An untitled button carries the mark and the labels as subviews, which makes the whole header one
// click target. Without a status action it is disabled and draws no focus ring.
std::shared_ptr<View> QuickControls::header() {
  auto button = platform::Button::withTitle("", &target_, kAction);
  button->setBordered(false);
  button->setIdentifier("header");
  const bool clickable = d_.statusLine.action.has_value();
  button->setEnabled(clickable);
  button->focusRingType = clickable ? platform::FocusRingType::exterior : platform::FocusRingType::none;
  // The button's title is empty, so a screen reader needs the status text given here.
  button->accessibility().label = d_.statusLine.status;

  auto mark = std::make_shared<platform::ImageView>(VantlePalette::mark());
  mark->imageScaling = platform::ImageScaling::proportionallyUpOrDown;
  mark->setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activate({mark->widthAnchor().constraintEqualToConstant(30),
                              mark->heightAnchor().constraintEqualToConstant(26)});

  auto headline = VantleUI::label(d_.statusLine.headline, 18, platform::FontWeight::semibold, SettingsTheme::text(),
                                  true);
  VantleUI::ViewList titleRow = {headline};
  if (readyState()) {
    titleRow.push_back(std::make_shared<PillChip>(platform::SystemWords::say("On this Mac"), std::string("lock"), SettingsTheme::chipFill(),
                                                  SettingsTheme::chipText(), 11));
  }
  VantleUI::ViewList column = {VantleUI::hstack(titleRow, 8)};
  const std::string hint = shownHint();
  if (!hint.empty()) {
    auto label = VantleUI::label(hint, 12, platform::FontWeight::regular, SettingsTheme::secondary(), true);
    label->setIdentifier("hint");
    column.push_back(label);
  }
  auto inside = VantleUI::hstack({mark, VantleUI::vstack(column, 3)}, 12);
  inside->setTranslatesAutoresizingMaskIntoConstraints(false);
  button->addSubview(inside);
  // Top and bottom are pinned, so the button grows with its text: contents 40 high make it 44. The
  // trailing edge is just a limit, which lets short text keep its natural width at the left.
  LayoutConstraint::activate({
      inside->leadingAnchor().constraintEqualTo(button->leadingAnchor(), 2),
      inside->topAnchor().constraintEqualTo(button->topAnchor(), 2),
      inside->bottomAnchor().constraintEqualTo(button->bottomAnchor(), -2),
      inside->trailingAnchor().constraintLessThanOrEqualTo(button->trailingAnchor()),
  });
  return button;
}

std::shared_ptr<View> QuickControls::takeButtons() {
  VantleUI::ViewList buttons;
  auto make = [this](const std::string& title, const std::string& id) {
    auto button = std::make_shared<VantleButton>(title, false, &target_, kAction);
    button->setCompact(true);
    button->setIdentifier(id);
    return button;
  };
  // `build` also asks for these buttons when a child exists but nothing records; then Cancel
  // stands alone. Calibration changes the title and not the identifier, so both titles lead to
  // `toggle`.
  if (d_.recording()) buttons.push_back(make(d_.checks.calibrationActive ? "Stop calibration" : "Stop and type", "stop"));
  buttons.push_back(make(d_.recording() ? "Cancel recording" : "Cancel", "cancel"));
  return VantleUI::hstack(buttons, 8);
}

void QuickControls::addModeRows(View& stackView) {
  // The cast is unchecked: callers must pass a stack view, as `build` does.
  auto& stack = static_cast<platform::StackView&>(stackView);
  const auto& models = d_.services.models;
  // Without the hook the mode falls back to "default", which is a key of `modeHints`, so a hint is
  // still found. A mode missing from the map gets an empty label.
  const std::string mode = models.dictationStyle ? models.dictationStyle() : "default";
  auto title = VantleUI::label("Mode", 12, platform::FontWeight::regular, SettingsTheme::secondary());
  stack.addArrangedSubview(title);
  stack.setCustomSpacing(6, title.get());
  auto segment = makeModeSegment(mode, d_.canChangeSettings(), &target_, kAction);
  stack.addArrangedSubview(segment);
  stack.setCustomSpacing(8, segment.get());
  const auto hint = modeHints().find(mode);
  auto label = VantleUI::label(hint == modeHints().end() ? "" : hint->second, 12, platform::FontWeight::regular,
                               SettingsTheme::secondary(), true);
  label->accessibility().label = "mode-hint";
  label->setIdentifier("mode-hint");
  stack.addArrangedSubview(label);
  stack.setCustomSpacing(8, label.get());
}

std::shared_ptr<View> QuickControls::build() {
  auto stack = VantleUI::vstack({}, 10);
  // `after` replaces the stack's usual gap of 10 below this one view; left out, the 10 stays.
  auto add = [&stack](std::shared_ptr<View> view, std::optional<double> after = std::nullopt) {
    stack->addArrangedSubview(view);
    if (after) stack->setCustomSpacing(*after, view.get());
  };
  add(header(), 14);
  if (d_.recording() || d_.child()) add(takeButtons(), 12);
  const auto& models = d_.services.models;
  add(row("Language", models.languageName ? models.languageName() : d_.language(), std::nullopt, "language", &target_),
      12);
  if (models.gemmaEndpoint && models.gemmaEndpoint()) addModeRows(*stack);
  add(std::make_shared<SettingsBox>(SettingsTheme::hairline(), std::nullopt, 0));
  auto correct = row("Correct last…", std::nullopt, std::string("square.and.pencil"), "correct", &target_);
  correct->setEnabled(!d_.take.lastTranscript().empty());
  // The row stays in place with no transcript to correct, but disabled and dimmed, so the layout
  // does not jump.
  correct->setAlphaValue(correct->isEnabled() ? 1.0 : 0.4);
  add(correct);
  auto pair = VantleUI::hstack({row("History…", std::nullopt, std::string("clock.arrow.circlepath"), "history", &target_),
                                row("Settings…", std::nullopt, std::string("gearshape"), "settings", &target_)},
                               8);
  pair->setDistribution(platform::StackDistribution::fillEqually);
  add(pair);
  add(row("About Tavrin", std::nullopt, std::string("info.circle"), "about", &target_));

  auto box = std::make_shared<SettingsBox>(SettingsTheme::popover(), std::nullopt, 18);
  box->addSubview(stack);
  pin(*stack, *box, {18, 18, 14, 18});
  box->setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activate({box->widthAnchor().constraintEqualToConstant(width)});
  for (const auto& view : stack->arrangedSubviews()) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({view->widthAnchor().constraintEqualTo(stack->widthAnchor())});
    // A SettingsBox placed directly in the stack is taken for the separator and forced to a height
    // of 1, so a box with real content must not be added as a direct row.
    if (auto* hairline = dynamic_cast<SettingsBox*>(view.get())) {
      LayoutConstraint::activate({hairline->heightAnchor().constraintEqualToConstant(1)});
    }
  }
  box->layoutSubtreeIfNeeded();
  return box;
}

void QuickControls::quickAction(platform::UIObject* sender) {
  auto* view = dynamic_cast<View*>(sender);
  // Dispatch rests on the identifier alone, so a sender that is no view or has none is dropped
  // here.
  if (view == nullptr || view->identifier().empty()) return;
  perform(view->identifier(), view);
}

void QuickControls::perform(const std::string& identifier, View* sender) {
  auto& windows = d_.services.windows;
  auto& models = d_.services.models;
  // Handled before `close`, because the menu is given the clicked row and that row lives in the
  // open popover.
  if (identifier == "language") {
    if (models.showLanguageMenu) models.showLanguageMenu(sender);
    return;
  }
  // `rfind` from position 0 is a prefix test, and `substr(5)` drops "mode-": "mode-prompt" sets
  // the style "prompt". The popover stays open and is rebuilt, so the segment and hint are read
  // again from the new style.
  if (identifier.rfind("mode-", 0) == 0) {
    if (models.setStyle) models.setStyle(identifier.substr(5));
    refresh();
    return;
  }
  close();
  // Once set, the hook takes over the identifiers below. Language and mode clicks have already
  // returned and do not reach it.
  if (d_.statusLine.quickActionHook) return d_.statusLine.quickActionHook(identifier);
  if (identifier == "settings") return d_.perform("showSettings");
  if (identifier == "history") return d_.showHistory();
  if (identifier == "about") {
    if (windows.showAbout) return windows.showAbout();
    return d_.perform("showSettings");
  }
  if (identifier == "correct") return d_.perform("showCorrectLast");
  if (identifier == "header") return d_.statusClicked();
  if (identifier == "stop") return d_.toggle();
  if (identifier == "cancel") return d_.cancel();
}

}  // namespace tavrin
