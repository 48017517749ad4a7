/*
 * Supplies the colours of both palettes and the brand images, each made on first use and then
 * shared by reference. The fixed palette holds plain opaque colours, while the settings theme
 * mostly pairs a light and a dark colour into one dynamic colour that is resolved where it is
 * drawn. Some theme colours read others through their accessors, so the needed one is built first
 * whatever the order of calls. The images follow the same pattern, with the small mark derived
 * from the large one.
 */
#include "ui_kit/theme.h"

#include "foundation/dictation_paths.h"

namespace tavrin {

Color SettingsTheme::rgb(std::uint32_t value, double alpha) { return Color::hex(value, alpha); }

// The light colour comes first; swapping the arguments would still compile and invert the theme.
Color SettingsTheme::pair(const Color& light, const Color& dark) { return Color::dynamic(light, dark); }

namespace {

// Translucent tints used in pairs: black darkens a light surface and white lightens a dark one.
Color black(double alpha) { return Color::black().withAlpha(alpha); }
Color white(double alpha) { return Color::white().withAlpha(alpha); }

}  // namespace

// One function-local static per colour: built on first read, thread-safe.
#define TAVRIN_COLOR(owner, name, expression) \
  const Color& owner::name() {                \
    static const Color c = expression;        \
    return c;                                 \
  }

// Each entry expands to one accessor definition. Commas in an expression must stay inside
// parentheses, as in pair(a, b), or the preprocessor would split it into extra arguments.
TAVRIN_COLOR(VantlePalette, background, color(0x141714))
TAVRIN_COLOR(VantlePalette, surface, color(0x1D211D))
TAVRIN_COLOR(VantlePalette, control, color(0x2A2F2A))
TAVRIN_COLOR(VantlePalette, accent, color(0xD8FF00))
TAVRIN_COLOR(VantlePalette, text, color(0xF3F5F1))
TAVRIN_COLOR(VantlePalette, secondary, color(0x9AA29A))
TAVRIN_COLOR(VantlePalette, border, color(0x2A2F2A))
TAVRIN_COLOR(VantlePalette, success, color(0xC9F27A))
TAVRIN_COLOR(VantlePalette, error, color(0xFF6B5E))
TAVRIN_COLOR(VantlePalette, onAccent, color(0x141714))
TAVRIN_COLOR(VantlePalette, accentDim, color(0x5C6A12))
TAVRIN_COLOR(VantlePalette, problemFill, color(0x241B1A))
TAVRIN_COLOR(VantlePalette, problemBorder, color(0x5C2A25))

TAVRIN_COLOR(SettingsTheme, brand, rgb(0xD8FF00))
TAVRIN_COLOR(SettingsTheme, accent, brand())
TAVRIN_COLOR(SettingsTheme, onLime, rgb(0x14210A))
TAVRIN_COLOR(SettingsTheme, limeTop, rgb(0xE8FF52))
TAVRIN_COLOR(SettingsTheme, limeBottom, rgb(0xC2EA00))
TAVRIN_COLOR(SettingsTheme, limeRim, rgb(0x9DBE00))

TAVRIN_COLOR(SettingsTheme, background, pair(rgb(0xF3F5F9), rgb(0x0F1B2D)))
TAVRIN_COLOR(SettingsTheme, sidebar, pair(rgb(0xE8ECF3), rgb(0x13223A)))
TAVRIN_COLOR(SettingsTheme, card, pair(rgb(0xFFFFFF, 0.85), rgb(0x1B2638)))
TAVRIN_COLOR(SettingsTheme, border, pair(black(0.10), rgb(0x33425A)))
TAVRIN_COLOR(SettingsTheme, hairline, pair(black(0.08), white(0.08)))
TAVRIN_COLOR(SettingsTheme, selected, pair(black(0.07), white(0.09)))
TAVRIN_COLOR(SettingsTheme, text, pair(rgb(0x14181B), VantlePalette::text()))
TAVRIN_COLOR(SettingsTheme, secondary, pair(rgb(0x5C656D), VantlePalette::secondary()))
TAVRIN_COLOR(SettingsTheme, control, pair(rgb(0xFFFFFF), rgb(0x233049)))
TAVRIN_COLOR(SettingsTheme, popover, pair(rgb(0xF8FAFD), rgb(0x1B2638)))
TAVRIN_COLOR(SettingsTheme, chipFill, pair(rgb(0xE6F5A8), rgb(0x24331A)))
TAVRIN_COLOR(SettingsTheme, chipText, pair(rgb(0x3E5A00), brand()))
TAVRIN_COLOR(SettingsTheme, accentStrong, pair(rgb(0x6F8F00), brand()))
TAVRIN_COLOR(SettingsTheme, glassFill, pair(black(0.045), white(0.06)))
TAVRIN_COLOR(SettingsTheme, glassEdge, pair(black(0.10), white(0.13)))
TAVRIN_COLOR(SettingsTheme, glassShine, pair(white(0.85), white(0.09)))
TAVRIN_COLOR(SettingsTheme, switchOff, pair(rgb(0xC9CFD8), rgb(0x3B4A62)))
TAVRIN_COLOR(SettingsTheme, success, pair(rgb(0x3E7D00), VantlePalette::success()))
TAVRIN_COLOR(SettingsTheme, error, pair(rgb(0xC03A2B), VantlePalette::error()))
TAVRIN_COLOR(SettingsTheme, indicatorFill, pair(rgb(0xFFFFFF, 0.96), rgb(0x0A1322, 0.97)))
TAVRIN_COLOR(SettingsTheme, indicatorBorder, pair(black(0.14), rgb(0x2E3B50)))
TAVRIN_COLOR(SettingsTheme, indicatorBars, pair(rgb(0x2A6A12), VantlePalette::accent()))
TAVRIN_COLOR(SettingsTheme, indicatorWarnFill, pair(rgb(0xFFF1EE, 0.97), rgb(0x241B1A, 0.97)))
TAVRIN_COLOR(SettingsTheme, indicatorWarnBorder, pair(rgb(0xC03A2B, 0.45), VantlePalette::problemBorder()))

#undef TAVRIN_COLOR

Color VantlePalette::color(std::uint32_t value) { return Color::hex(value, 1.0); }

// Looks in the bundle first. Once a resource path is found, its load result is returned as it is,
// so the engine root is consulted only when the bundle has no such resource.
std::optional<Image> VantlePalette::loadMark(const platform::Bundle& bundle, const std::string& engineRoot) {
  if (auto resource = bundle.pathForResource("tavrin-mark-64", "png")) return Image::fromPNGFile(resource->string());
  // Without a known root there is nothing trustworthy to look in.
  if (engineRoot.empty()) return std::nullopt;
  // An empty root would turn this into an absolute path from the top of the file system, hence the
  // check before it.
  return Image::fromPNGFile(engineRoot + "/prototype/assets/brand/tavrin-mark-64.png");
}

const std::optional<Image>& VantlePalette::mark() {
  // Loaded once, on the first call, with the root known at that moment. An empty result is kept
  // too, so an image that appears later is not picked up while the process runs.
  static const std::optional<Image> image = loadMark(platform::Bundle::main(), DictationPaths::shared().root());
  return image;
}

const std::optional<Image>& VantlePalette::menuMark() {
  // Calling mark() here triggers the load if nobody has asked for it yet. Without a mark this
  // stays empty as well, so callers must test it before use.
  static const std::optional<Image> image =
      mark() ? std::optional<Image>(mark()->withSize(platform::Size{16, 16})) : std::nullopt;
  return image;
}

}  // namespace tavrin
