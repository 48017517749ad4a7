// VantleUI: stateless builders for labels, stacks, spacers, equal-width
// rows and bordered cards; each call builds and returns new views.
// settingsFrame fits a window frame into a screen's visible frame.
// tintedSymbol: a named symbol image recoloured in one colour (resolved each
// time it is drawn), or nothing for an unknown name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

namespace tavrin {

namespace VantleUI {

using ViewList = std::vector<std::shared_ptr<platform::View>>;

// A one-line label, or a wrapping one (horizontal compression resistance
// 250, so it wraps rather than widening its container). Colour default:
// VantlePalette::text().
std::shared_ptr<platform::TextField> label(const std::string& text, double size,
                                           platform::FontWeight weight = platform::FontWeight::regular,
                                           std::optional<platform::Color> color = std::nullopt, bool wraps = false);
// Vertical, aligned on leading edges.
std::shared_ptr<platform::StackView> vstack(const ViewList& views, double spacing);
// Horizontal, aligned on vertical centres.
std::shared_ptr<platform::StackView> hstack(const ViewList& views, double spacing);
// Takes up free width in a horizontal stack (hugging and resistance 1).
std::shared_ptr<platform::View> spacer();
// Makes each view as wide as the container.
void fill(const ViewList& views, platform::View& container);
// A layer-backed card: fill, 1-point border, radius 14, content pinned at
// the insets. Colours are resolved once, for the current appearance.
// `box`: the view to make the card of (a control, to take the keyboard
// focus); none: a plain view.
std::shared_ptr<platform::View> card(std::shared_ptr<platform::View> content,
                                     std::optional<platform::Color> fill = std::nullopt,
                                     std::optional<platform::Color> border = std::nullopt,
                                     platform::EdgeInsets inset = {18, 18, 18, 18},
                                     std::shared_ptr<platform::View> box = nullptr);

}  // namespace VantleUI

platform::Rect settingsFrame(const platform::Rect& frame, const platform::Rect& visible);

std::optional<platform::Image> tintedSymbol(const std::string& name, double size, const platform::Color& color);

}  // namespace tavrin
