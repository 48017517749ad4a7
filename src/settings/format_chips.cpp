/*
 * Breaks labels into rows by adding up estimated widths before layout, and helps other lists clear
 * a stack or search a view tree. A refill clears the stack first, so it replaces the old rows
 * instead of adding to them.
 */
#include "settings/format_chips.h"

#include <cmath>

#include "platform/ui/text_field.h"
#include "platform/ui/text_layout.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

double FormatChips::chipExtraWidth() { return 2 * platform::TextField::kHorizontalPadding + 24; }

double FormatChips::measureLabel(const std::string& label) {
  return platform::TextLayout::measure(label, platform::Font::system(kChipSize, platform::FontWeight::medium)).width;
}

std::shared_ptr<PillChip> FormatChips::chip(const std::string& label) {
  return std::make_shared<PillChip>(label, std::nullopt, SettingsTheme::control(), SettingsTheme::text(), kChipSize,
                                    SettingsTheme::border());
}

void FormatChips::empty(platform::StackView& stack) {
  // A copy, so that removing views does not disturb the loop.
  const auto arranged = stack.arrangedSubviews();
  for (const auto& view : arranged) {
    stack.removeArrangedSubview(view.get());
    // Leaving the arrangement alone would keep the view as a subview, so both removals are needed.
    view->removeFromSuperview();
  }
}

void FormatChips::fillChips(const std::vector<std::string>& labels, platform::StackView& stack, double width,
                            const Measurer& measure) {
  empty(stack);
  std::vector<std::shared_ptr<platform::View>> line;
  double used = 0;
  // Closes the current line. Chips hug at 1000 and keep their width, while the spacer at 1 takes
  // the rest and pushes them left. The check for an empty line avoids a blank row when the very
  // first chip is too wide.
  auto flush = [&] {
    if (line.empty()) return;
    for (const auto& chip : line) chip->setContentHuggingPriority(1000, platform::Orientation::horizontal);
    auto spacer = std::make_shared<platform::View>();
    spacer->setContentHuggingPriority(1, platform::Orientation::horizontal);
    line.push_back(spacer);
    stack.addArrangedSubview(VantleUI::hstack(line, kSpacing));
    line.clear();
    used = 0;
  };
  for (const auto& label : labels) {
    // With width 500 and estimates of 200, 200 and 120, the third would reach 520, so the line
    // closes at 400 and the next begins with 120.
    const double estimate = std::ceil(measure(label)) + chipExtraWidth() + kSpacing;
    if (used + estimate > width) flush();
    line.push_back(chip(label));
    used += estimate;
  }
  // The last line has no following chip to close it.
  flush();
}

std::vector<std::shared_ptr<ModeSegmentButton>> FormatChips::modeButtons(const std::shared_ptr<platform::View>& root) {
  std::vector<std::shared_ptr<ModeSegmentButton>> found;
  if (!root) return found;
  if (auto button = std::dynamic_pointer_cast<ModeSegmentButton>(root)) found.push_back(button);
  for (const auto& sub : root->subviews()) {
    auto more = modeButtons(sub);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

}  // namespace tavrin
