/*
 * Measures the parts of an alert first, then builds a window of exactly that size and places the
 * parts in it from the top down. The width is settled before the height, because wrapped text has
 * a height only for a given width. Measuring and placing repeat the same conditions, heights and
 * gaps, so a part added to one pass must be added to the other. The button row is placed
 * separately, upwards from the bottom margin.
 */
#include "platform/ui/alert_window.h"

#include <algorithm>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/text_field.h"

namespace tavrin::platform {

namespace {

constexpr double kAlertMargin = 20;
constexpr double kAlertGap = 10;
constexpr double kAlertButtonHeight = 28;
constexpr double kAlertButtonGap = 12;
constexpr double kAlertMinButtonWidth = 82;
constexpr double kAlertButtonPadding = 24;

// An intrinsic width of 40 gives max(82, 64) = 82, one of 100 gives 124. The width computation and
// the placing both call this, so the row takes up the room reserved for it.
double alertButtonWidth(Button& button) {
  return std::max(kAlertMinButtonWidth, button.intrinsicContentSize().width + kAlertButtonPadding);
}

// Makes new buttons instead of moving the alert's own, whose target and action stay untouched.
// Title, tag and key equivalent are carried over; another setting of the original, such as being
// disabled, does not reach the dialog.
std::vector<std::shared_ptr<Button>> answerButtons(const Alert& alert, ActionTarget* target) {
  std::vector<std::shared_ptr<Button>> buttons;
  for (const auto& original : alert.buttons()) {
    auto b = Button::withTitle(original->title(), target, AlertWindow::kAnswerAction);
    b->setTag(original->tag());
    b->setKeyEquivalent(original->keyEquivalent());
    buttons.push_back(b);
  }
  return buttons;
}

// Wide enough for the button row and the accessory between the margins.
double alertWidth(const Alert& alert, const std::vector<std::shared_ptr<Button>>& buttons) {
  double row = 0;
  for (const auto& b : buttons) row += alertButtonWidth(*b);
  // n buttons have n - 1 gaps. The size is unsigned, so without the test an empty list would wrap
  // round to a huge number. Two buttons of 82 make 176, with margins 216, so the minimum width of
  // 420 decides.
  if (buttons.size() > 1) row += kAlertButtonGap * double(buttons.size() - 1);
  const double accessory = alert.accessoryView ? alert.accessoryView->frame().width() : 0;
  return std::max(AlertWindow::kMinimumWidth, std::max(row, accessory) + 2 * kAlertMargin);
}

std::shared_ptr<TextField> alertWrapping(const std::string& text, const Font& font) {
  auto label = TextField::wrappingLabelWithString(text);
  label->setFont(font);
  return label;
}

// Adds a view below `top` (y up) at the left margin; answers the new top.
double alertStack(View& content, const std::shared_ptr<View>& view, double top, double width, double height) {
  // A frame starts at its bottom edge, hence top - height: with top 180 and height 30 the view
  // covers y 150 to 180 and the next top is 140.
  view->setFrame(Rect(kAlertMargin, top - height, width, height));
  content.addSubview(view);
  return top - height - kAlertGap;
}

}  // namespace

std::unique_ptr<Window> AlertWindow::make(const Alert& alert, ActionTarget* target) {
  auto message = alertWrapping(alert.messageText, Font::boldSystem(Font::kSystemSize));
  auto informative = alertWrapping(alert.informativeText, Font::system(Font::kSystemSize - 2));
  const std::vector<std::shared_ptr<Button>> buttons = answerButtons(alert, target);
  std::shared_ptr<Button> suppression;
  if (alert.showsSuppressionButton) suppression = Button::checkbox("Do not show this message again", nullptr, "");
  const double width = alertWidth(alert, buttons);
  const double textWidth = width - 2 * kAlertMargin;

  // Each part brings the gap beneath it. A message 16 high on its own gives 20 + 16 + 10 + 28 + 20
  // = 94: the message lies at 58 to 74 and the buttons at 20 to 48.
  double height = kAlertMargin + message->heightForWidth(textWidth) + kAlertGap;
  if (!alert.informativeText.empty()) height += informative->heightForWidth(textWidth) + kAlertGap;
  if (alert.accessoryView) height += alert.accessoryView->frame().height() + kAlertGap;
  if (suppression) height += suppression->intrinsicContentSize().height + kAlertGap;
  height += kAlertButtonHeight + kAlertMargin;

  auto window = std::make_unique<Window>(Rect(0, 0, width, height),
                                         WindowStyle::titled | WindowStyle::fullSizeContentView);
  window->setIdentifier("alert");
  View& content = *window->contentView();
  double top = height - kAlertMargin;
  top = alertStack(content, message, top, textWidth, message->heightForWidth(textWidth));
  if (!alert.informativeText.empty()) {
    top = alertStack(content, informative, top, textWidth, informative->heightForWidth(textWidth));
  }
  if (alert.accessoryView) {
    const Rect f = alert.accessoryView->frame();
    // Only the origin changes: the accessory keeps its own size and is not stretched to the text
    // width.
    alert.accessoryView->setFrame(Rect(kAlertMargin, top - f.height(), f.width(), f.height()));
    content.addSubview(alert.accessoryView);
    top -= f.height() + kAlertGap;
  }
  if (suppression) {
    suppression->setIdentifier("suppression");
    // The returned top is dropped, since the buttons do not depend on it.
    alertStack(content, suppression, top, textWidth, suppression->intrinsicContentSize().height);
  }
  // The first button on the right, the others leftwards.
  double right = width - kAlertMargin;
  for (const auto& b : buttons) {
    const double w = alertButtonWidth(*b);
    // At width 420 a first button of 82 covers x 318 to 400; the next one ends at 306.
    b->setFrame(Rect(right - w, kAlertMargin, w, kAlertButtonHeight));
    content.addSubview(b);
    right -= w + kAlertButtonGap;
  }
  // front() on an empty list is undefined, hence the test.
  window->setInitialFirstResponder(buttons.empty() ? nullptr : buttons.front().get());
  return window;
}

}  // namespace tavrin::platform
