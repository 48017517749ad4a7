// The application's two process-wide colour sets and its brand mark.
// SettingsTheme: mostly dynamic colours (a light and a dark value, chosen by
// the appearance they are drawn in) plus the fixed lime brand family.
// VantlePalette: a fixed dark palette, the same in every appearance, and the
// brand mark images. Every colour and image is made once, on first use
// (thread-safe), and shared for the life of the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/bundle.h"
#include "platform/ui/color.h"
#include "platform/ui/image.h"

namespace tavrin {

using platform::Color;
using platform::Image;

class SettingsTheme {
 public:
  // 0xRRGGBB (each byte / 255) with its alpha replaced by `alpha`.
  static Color rgb(std::uint32_t value, double alpha = 1.0);
  // A dynamic colour: `light` unless the appearance best matches darkAqua.
  static Color pair(const Color& light, const Color& dark);

  // Dynamic pairs.
  static const Color& background();
  static const Color& sidebar();
  static const Color& card();
  static const Color& border();
  static const Color& hairline();
  static const Color& selected();
  static const Color& text();
  static const Color& secondary();
  static const Color& control();
  static const Color& popover();
  static const Color& chipFill();
  static const Color& chipText();
  static const Color& accentStrong();
  static const Color& glassFill();
  static const Color& glassEdge();
  static const Color& glassShine();
  static const Color& switchOff();
  static const Color& success();
  static const Color& error();
  static const Color& indicatorFill();
  static const Color& indicatorBorder();
  static const Color& indicatorBars();
  static const Color& indicatorWarnFill();
  static const Color& indicatorWarnBorder();

  // Fixed colours.
  static const Color& brand();
  static const Color& accent();  // the very object `brand`
  static const Color& onLime();
  static const Color& limeTop();
  static const Color& limeBottom();
  static const Color& limeRim();
};

class VantlePalette {
 public:
  // 0xRRGGBB at alpha 1.
  static Color color(std::uint32_t value);

  static const Color& background();
  static const Color& surface();
  static const Color& control();
  static const Color& accent();
  static const Color& text();
  static const Color& secondary();
  static const Color& border();
  static const Color& success();
  static const Color& error();
  static const Color& onAccent();
  static const Color& accentDim();
  static const Color& problemFill();
  static const Color& problemBorder();

  // The brand mark from "tavrin-mark-64.png"; absent when no readable file
  // was found. Loaded once; a failed load is not retried.
  static const std::optional<Image>& mark();
  // `mark` sized 16 x 16 points; absent when `mark` is.
  static const std::optional<Image>& menuMark();

  // The lookup behind `mark`: the bundle's "tavrin-mark-64.png", else
  // <engine root>/prototype/assets/brand/tavrin-mark-64.png (no root, no
  // second try).
  static std::optional<Image> loadMark(const platform::Bundle& bundle, const std::string& engineRoot);
};

}  // namespace tavrin
