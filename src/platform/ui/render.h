// Rendering a view tree: each visible view is drawn in its own coordinate
// system (flipped or not), first its layer (background, corner radius,
// masking), then its draw() hook, then its subviews in order, then the
// layer's border on top. Hidden views are skipped with their subtrees; a
// view's alpha and layer opacity apply to it and its subtree as one group.
// Every view draws in its effective appearance, made current while it
// draws. The focused control's ring (Window::focusRingControl) is drawn
// last, over the views around it. The output depends only on the tree (pinned fonts, no clocks), so
// the same tree always gives the same PNG bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/appearance.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/graphics.h"
#include "platform/ui/view.h"

namespace tavrin::platform {

class Window;

// How far the keyboard focus ring reaches outside its control's mask.
inline constexpr double kFocusRingWidth = 3;

// Draws `view` and its subtree into `context`, whose current user space is
// taken as the view's frame origin (the top-left corner of the view's
// rectangle when the context is flipped, its bottom-left otherwise).
void drawViewHierarchy(View& view, GraphicsContext& context);

// Where the window's focus ring is drawn now (window base coordinates,
// with a point to spare), or an empty rectangle when none is.
Rect focusRingRect(const Window& window);

// Renders the view's bounds into a new bitmap at `scale` pixels per point.
// With an appearance, the tree is drawn in it (the root's own appearance is
// put back afterwards).
Bitmap renderView(View& view, double scale = 2.0, std::optional<Appearance> appearance = std::nullopt);

// The same picture as PNG bytes, or written to a file (false on failure).
std::vector<std::uint8_t> renderViewPNG(View& view, double scale = 2.0,
                                         std::optional<Appearance> appearance = std::nullopt);
bool writeViewPNG(View& view, const std::string& path, double scale = 2.0,
                  std::optional<Appearance> appearance = std::nullopt);

}  // namespace tavrin::platform
