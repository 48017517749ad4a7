// FormatChips: the Modes page's chips of writing formats, wrapped into
// left-aligned lines of a given width, and the finders the mode segment
// needs. A chip's width is estimated before it is laid out: the label's width
// (from the measurer, taken up to the next whole point) plus the chip's
// metrics (the label's own padding, the capsule's insets) and the spacing to
// the next chip. A line breaks before the chip that would pass the width; a
// chip wider than a line gets a line of its own. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/stack_view.h"
#include "ui_kit/pill_chip.h"
#include "ui_kit/settings_controls.h"

namespace tavrin {

class FormatChips {
 public:
  static constexpr double kLineWidth = 500;
  static constexpr double kSpacing = 8;
  static constexpr double kChipSize = 13;
  // What a chip adds to its label's text width: the label's padding, the capsule's insets.
  static double chipExtraWidth();

  // The width of a label's text in the chip font (13 pt medium).
  using Measurer = std::function<double(const std::string& label)>;
  static double measureLabel(const std::string& label);

  static std::shared_ptr<PillChip> chip(const std::string& label);
  // Empties the stack, then fills it with lines of chips.
  static void fillChips(const std::vector<std::string>& labels, platform::StackView& stack, double width,
                        const Measurer& measure = measureLabel);
  // Every mode segment button in the tree, depth first, parents before children.
  static std::vector<std::shared_ptr<ModeSegmentButton>> modeButtons(const std::shared_ptr<platform::View>& root);
  // Removes every arranged view from the stack and from the view tree.
  static void empty(platform::StackView& stack);
};

}  // namespace tavrin
