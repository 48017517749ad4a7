#include "platform/ui/font.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include <hb.h>
#include <pango/pangocairo.h>

#include "platform/ui/fonts.h"

namespace tavrin::platform {
namespace {

struct Metrics {
  double ascent = 0;
  double descent = 0;
  double capHeight = 0;
};

// The line metrics Pango reports for a font are its face's horizontal
// extents at the font's size; reading them from the loaded face skips the
// sample-text shaping `pango_context_get_metrics` does for widths not used here.
Metrics measureMetrics(const Font& font) {
  PangoFontDescription* description = font.makeDescription();
  Metrics out;
  // Inter's capitals are about 0.727 em; good enough for centring glyphs.
  out.capHeight = font.size() * 0.727;
  hb_font_extents_t extents{};
  PangoFont* loaded = pango_context_load_font(pinnedPangoContext(), description);
  hb_font_t* face = loaded ? pango_font_get_hb_font(loaded) : nullptr;
  if (face && hb_font_get_h_extents(face, &extents)) {
    out.ascent = extents.ascender / static_cast<double>(PANGO_SCALE);
    out.descent = -extents.descender / static_cast<double>(PANGO_SCALE);
  } else {
    PangoFontMetrics* metrics = pango_context_get_metrics(pinnedPangoContext(), description, nullptr);
    out.ascent = pango_font_metrics_get_ascent(metrics) / static_cast<double>(PANGO_SCALE);
    out.descent = pango_font_metrics_get_descent(metrics) / static_cast<double>(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
  }
  if (loaded) g_object_unref(loaded);
  pango_font_description_free(description);
  return out;
}

// Metrics depend on the family, size, weight and style only; asking Pango
// each time costs a font lookup.
Metrics metricsOf(const Font& font) {
  struct Key {
    std::string family;
    double size;
    FontWeight weight;
    bool italic;
    bool operator<(const Key& o) const {
      return std::tie(family, size, weight, italic) < std::tie(o.family, o.size, o.weight, o.italic);
    }
  };
  static std::mutex mutex;
  static std::map<Key, Metrics> cache;
  std::lock_guard lock(mutex);
  Key key{font.family(), font.size(), font.weight(), font.italic()};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Metrics m = measureMetrics(font);
  cache.emplace(std::move(key), m);
  return m;
}

}  // namespace

Font::Font(std::string family, double size, FontWeight weight, bool italic)
    : family_(std::move(family)), size_(std::max(0.0, size)), weight_(weight), italic_(italic) {}

PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::ultraLight: return PANGO_WEIGHT_THIN;
    case FontWeight::thin: return PANGO_WEIGHT_ULTRALIGHT;
    case FontWeight::light: return PANGO_WEIGHT_LIGHT;
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
    case FontWeight::heavy: return PANGO_WEIGHT_ULTRABOLD;
    case FontWeight::black: return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

PangoFontDescription* Font::makeDescription() const {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family_.c_str());
  pango_font_description_set_weight(description, pangoWeight(weight_));
  pango_font_description_set_style(description, italic_ ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Absolute size: one Pango device unit is one point in our contexts.
  pango_font_description_set_absolute_size(description, size_ * PANGO_SCALE);
  return description;
}

double Font::ascender() const { return metricsOf(*this).ascent; }
double Font::descender() const { return metricsOf(*this).descent; }
double Font::lineHeight() const {
  Metrics m = metricsOf(*this);
  return m.ascent + m.descent;
}
double Font::capHeight() const { return metricsOf(*this).capHeight; }

}  // namespace tavrin::platform
