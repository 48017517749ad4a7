/*
 * Builds the support prompt's window and turns its clicks or its closing into a single answer.
 * Buttons send action names to performAction, which leads to finish; a close from elsewhere
 * arrives at windowWillClose. Both paths share finished_, and whichever comes first reports while
 * the other does nothing. The layout is built once in the constructor, and refreshLook then fits
 * the window's height to it.
 */
#include "support/support_prompt_window_controller.h"

#include <cmath>

#include "platform/system_words.h"
#include "platform/ui/image_view.h"
#include "platform/ui/stack_view.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

using platform::LayoutConstraint;
using platform::Orientation;

// Centres a heart symbol in a fixed 56-point box, one point below the middle. With a corner value
// of 28, half the side, the box is drawn as a circle.
std::shared_ptr<platform::View> badge() {
  auto box = std::make_shared<SettingsBox>(SettingsTheme::accent(), std::nullopt, 28);
  box->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto heart = std::make_shared<platform::ImageView>(tintedSymbol("heart.fill", 24, VantlePalette::onAccent()));
  heart->setTranslatesAutoresizingMaskIntoConstraints(false);
  box->addSubview(heart);
  // The badge is decoration, so it is not offered as an accessibility element of its own.
  box->accessibility().isElement = false;
  LayoutConstraint::activate({
      box->widthAnchor().constraintEqualToConstant(56),
      box->heightAnchor().constraintEqualToConstant(56),
      heart->centerXAnchor().constraintEqualTo(box->centerXAnchor()),
      heart->centerYAnchor().constraintEqualTo(box->centerYAnchor(), 1),
  });
  return box;
}

std::shared_ptr<platform::TextField> centredLabel(const std::string& text, double size, platform::FontWeight weight,
                                                  const platform::Color& color, bool wraps) {
  auto label = VantleUI::label(text, size, weight, color, wraps);
  label->setAlignment(platform::TextAlignment::center);
  return label;
}

}  // namespace

SupportPromptWindowController::SupportPromptWindowController(OnAction onAction)
    : window_(std::make_unique<platform::Window>(platform::Rect(0, 0, 400, 380),
                                                 platform::WindowStyle::titled | platform::WindowStyle::closable)),
      onAction_(std::move(onAction)) {
  window_->setTitle("Tavrin");
  // window_ owns the window through a unique_ptr; a release on close would free it a second time.
  window_->isReleasedWhenClosed = false;
  window_->backgroundColor = SettingsTheme::background();
  window_->titlebarAppearsTransparent = true;
  // The handler captures a bare `this`, which is why the destructor clears it before the members
  // go away.
  window_->onWillClose = [this] { windowWillClose(); };
  build();
}

SupportPromptWindowController::~SupportPromptWindowController() { window_->onWillClose = nullptr; }

void SupportPromptWindowController::build() {
  auto content = std::make_shared<platform::View>();
  content->accessibility().label = heading;
  auto mark = badge();
  auto title = centredLabel(heading, 21, platform::FontWeight::semibold, SettingsTheme::text(), true);
  auto text = centredLabel(platform::SystemWords::say(body), 13.5, platform::FontWeight::regular, SettingsTheme::secondary(), true);
  // The controller is the target and the string names the action. The three names used in build
  // must match those in performAction and respondsToAction exactly, since no compile-time check
  // links them.
  supportButton_ = std::make_shared<VantleButton>(supportTitle, true, this, "supportClicked");
  auto thanksLine = centredLabel(thanks, 12, platform::FontWeight::regular, SettingsTheme::secondary(), false);
  neverButton_ = std::make_shared<VantleLink>(neverTitle, this, "neverClicked");
  neverButton_->setSize(12);
  neverButton_->setColor(SettingsTheme::secondary());
  // Gives the link its subject when it is read out without the surrounding text.
  neverButton_->accessibility().label = "Don't ask me again about supporting Tavrin";
  doneButton_ = std::make_shared<VantleButton>(doneTitle, false, this, "doneClicked");
  doneButton_->setCompact(true);
  // "\x1b" is the Escape character, so that key presses Done.
  doneButton_->setKeyEquivalent("\x1b");
  auto bottom = VantleUI::hstack({neverButton_, VantleUI::spacer(), doneButton_}, 8);

  auto column = VantleUI::vstack({mark, title, text, supportButton_, thanksLine, bottom}, 12);
  column->setAlignment(platform::StackAlignment::centerX);
  // Each custom value replaces the common gap of 12 after the named view, here 18 below the badge.
  column->setCustomSpacing(18, mark.get());
  column->setCustomSpacing(20, text.get());
  column->setCustomSpacing(14, supportButton_.get());
  column->setCustomSpacing(26, thanksLine.get());
  column->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(column);
  LayoutConstraint::activate({
      column->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 28),
      column->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -28),
      column->topAnchor().constraintEqualTo(content->topAnchor(), 34),
      supportButton_->widthAnchor().constraintGreaterThanOrEqualToConstant(250),
  });
  VantleUI::fill({title, text, bottom}, *column);
  // Must be set before refreshLook, which measures this column to find the window's height.
  column_ = column;
  window_->setContentView(content);
  refreshLook();
}

void SupportPromptWindowController::refreshLook() {
  supportButton_->updateLook();
  doneButton_->updateLook();
  neverButton_->updateLook();
  window_->layoutIfNeeded();
  // 34 repeats the column's top inset from build and 24 is the room below it, so a change to the
  // inset must be made in both places. A fitting height of 301.2 gives 359.2, rounded up to 360 so
  // that nothing is cut off. The layout pass before this lets the wrapped labels settle at their
  // width first.
  double height = std::ceil(column_->fittingSize().height + 34 + 24);
  window_->setContentSize(platform::Size{400, height});
  window_->layoutIfNeeded();
}

void SupportPromptWindowController::finish(SupportPromptPolicy::Action action) {
  if (finished_) return;
  // Set before the callback and before close, because closing runs windowWillClose, which would
  // otherwise report a second answer, done.
  finished_ = true;
  // The callback must not destroy this controller: window_ is still used on the next line.
  if (onAction_) onAction_(action);
  window_->close();
}

void SupportPromptWindowController::windowWillClose() {
  if (finished_) return;
  finished_ = true;
  if (onAction_) onAction_(SupportPromptPolicy::Action::done);
}

// An unknown name returns false and changes nothing.
bool SupportPromptWindowController::performAction(const std::string& action, platform::UIObject*) {
  if (action == "supportClicked") supportClicked();
  else if (action == "doneClicked") doneClicked();
  else if (action == "neverClicked") neverClicked();
  else return false;
  return true;
}

bool SupportPromptWindowController::respondsToAction(const std::string& action) const {
  return action == "supportClicked" || action == "doneClicked" || action == "neverClicked";
}

}  // namespace tavrin
