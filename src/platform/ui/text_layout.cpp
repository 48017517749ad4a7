/*
 * Shapes, measures, draws and hit-tests styled text with Pango and cairo. A TextLayout holds runs
 * and settings, and pango() makes the Pango layout on first need, borrowing one from a per-thread
 * store when shapingKey() matches. Those layouts are shared, so colours stay out of the key and
 * are settled at each drawing. A line that neither wraps nor truncates is laid out without a width
 * and shifted by alignmentOffset(), which drawing, hit-testing and caret code must all apply. Text
 * positions are UTF-8 byte offsets, as Pango counts them.
 */
#include "platform/ui/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/ui/fonts.h"
#include "platform/ui/graphics.h"

namespace tavrin::platform {
namespace {

// A double, so that dividing Pango's integer units by it keeps the fraction of a point.
constexpr double kScale = PANGO_SCALE;

// Adding a half before the cast rounds to the nearest unit for values of 0 and above: 1.5 points
// gives 1536.
int toPango(double points) { return static_cast<int>(points * kScale + 0.5); }

// Clamping comes first, as a value outside 0 to 1 would not fit 16 bits; 0.5 gives 32768.
guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

using RunRange = TextLayout::RunRange;

// Half-open byte ranges, one per run in the same order, so an index into them is also an index
// into runs(). Runs "ab" and "é" give 0 to 2 and 2 to 4. An empty run gets an empty range, which
// no offset matches.
std::vector<RunRange> runRanges(const AttributedText& text) {
  std::vector<RunRange> out;
  guint at = 0;
  for (const TextRun& run : text.runs()) {
    out.push_back({at, at + static_cast<guint>(run.text.size())});
    at += static_cast<guint>(run.text.size());
  }
  return out;
}

void insert(PangoAttrList* list, PangoAttribute* attr, const RunRange& range) {
  attr->start_index = range.start;
  attr->end_index = range.end;
  // The list takes ownership of the attribute, so callers must not free it.
  pango_attr_list_insert(list, attr);
}

// Fonts and underlines: everything that decides the metrics.
PangoAttrList* layoutAttributes(const AttributedText& text) {
  // The caller owns the returned list and has to unref it once it is set on a layout.
  PangoAttrList* list = pango_attr_list_new();
  auto ranges = runRanges(text);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const TextAttributes& a = text.runs()[i].attributes;
    PangoFontDescription* description = a.font.makeDescription();
    insert(list, pango_attr_font_desc_new(description), ranges[i]);
    // The attribute holds its own copy of the description, so this one can be freed.
    pango_font_description_free(description);
    // The "tnum" font feature gives all digits the same width, so it changes the metrics and
    // belongs here.
    if (a.font.monospacedDigits()) insert(list, pango_attr_font_features_new("tnum"), ranges[i]);
    // Underlines of their own colour are drawn by hand (Pango has no
    // underline alpha).
    if (a.underline && !a.underlineColor) insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), ranges[i]);
  }
  return list;
}

// The tab stops of the first run that has any, in points; null when none has.
PangoTabArray* tabArray(const AttributedText& text) {
  for (const TextRun& run : text.runs()) {
    const auto& stops = run.attributes.tabStops;
    if (stops.empty()) continue;
    // FALSE says the positions are in Pango units rather than pixels, which is why they go through
    // toPango(). A Pango layout has one tab array for all its text, so runs cannot differ.
    PangoTabArray* tabs = pango_tab_array_new(static_cast<gint>(stops.size()), FALSE);
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const PangoTabAlign align = stops[i].alignment == TabAlignment::right    ? PANGO_TAB_RIGHT
                                  : stops[i].alignment == TabAlignment::center ? PANGO_TAB_CENTER
                                                                               : PANGO_TAB_LEFT;
      pango_tab_array_set_tab(tabs, static_cast<gint>(i), align, toPango(stops[i].location));
    }
    return tabs;
  }
  return nullptr;
}

}  // namespace

AttributedText& AttributedText::append(std::string text, TextAttributes attributes) {
  runs_.push_back({std::move(text), std::move(attributes)});
  return *this;
}

std::string AttributedText::string() const {
  std::string out;
  for (const TextRun& run : runs_) out += run.text;
  return out;
}

// Runs that hold no text count as empty too, so this is not the same as having no runs.
bool AttributedText::empty() const { return string().empty(); }

struct TextLayout::Pango {
  // Owns one reference, given up in the destructor. Several TextLayouts may hold this struct at
  // once, so the coloured flag sits beside the layout it describes.
  PangoLayout* layout = nullptr;
  // Colour attributes are on the layout (a drawing of several colours).
  bool coloured = false;
  ~Pango() {
    if (layout) g_object_unref(layout);
  }
};

// Nothing is shaped here; that waits for the first call that needs pango().
TextLayout::TextLayout(AttributedText text) : text_(std::move(text)) {}

TextLayout::TextLayout(const std::string& text, const Font& font, const Color& color)
    : text_(text, TextAttributes{font, color, false, {}, std::nullopt}) {}

TextLayout& TextLayout::setWidth(double width) {
  // A one-line layout that neither wraps nor truncates is aligned by hand:
  // its Pango lines do not depend on the width and are kept.
  const bool mattered = pangoUsesWidth();
  width_ = width > 0 ? width : 0;
  // Checked before and after the change: going from 100 to 0 on wrapping text ends the use of the
  // width, yet the old lines were broken at 100 and must go.
  if (mattered || pangoUsesWidth()) invalidate();
  return *this;
}

bool TextLayout::pangoUsesWidth() const { return width_ > 0 && (wraps_ || truncation_ != Truncation::none); }

TextLayout& TextLayout::setWraps(bool wraps) {
  wraps_ = wraps;
  // pango() returns a layout it already holds without comparing settings, so a setter for anything
  // in shapingKey() has to invalidate.
  invalidate();
  return *this;
}

TextLayout& TextLayout::setMaxLines(int maxLines) {
  // 0 means no limit, and negative limits are taken as 0.
  maxLines_ = std::max(0, maxLines);
  invalidate();
  return *this;
}

TextLayout& TextLayout::setTruncation(Truncation truncation) {
  truncation_ = truncation;
  invalidate();
  return *this;
}

TextLayout& TextLayout::setAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  invalidate();
  return *this;
}

namespace {

void appendBytes(std::string& key, const void* data, std::size_t size) {
  key.append(static_cast<const char*>(data), size);
}

template <typename T>
void appendValue(std::string& key, const T& value) {
  // Copies the raw bytes, so it suits plain numbers, flags and enums. A string needs appendText(),
  // and a struct with padding could give different keys for equal values.
  appendBytes(key, &value, sizeof value);
}

void appendText(std::string& key, const std::string& text) {
  // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a", "bc"
  // give different keys.
  appendValue(key, text.size());
  key += text;
}

}  // namespace

// Everything Pango lays the text out by: the runs' text, fonts, plain
// underlines and tab stops, and the settings that reach the Pango layout.
// Colours are left out: they are set when drawing.
std::string TextLayout::shapingKey() const {
  std::string key;
  const bool usesWidth = pangoUsesWidth();
  // A width Pango does not use is written as 0, so the same label at widths 80 and 200 shares one
  // shaped layout.
  appendValue(key, usesWidth ? width_ : 0.0);
  appendValue(key, wraps_);
  appendValue(key, maxLines_);
  appendValue(key, truncation_);
  appendValue(key, alignment_);
  appendValue(key, text_.runs().size());
  for (const TextRun& run : text_.runs()) {
    const TextAttributes& a = run.attributes;
    appendText(key, run.text);
    appendText(key, a.font.family());
    appendValue(key, a.font.size());
    appendValue(key, a.font.weight());
    appendValue(key, a.font.italic());
    appendValue(key, a.font.monospacedDigits());
    // An underline with its own colour counts as none here, just as layoutAttributes() leaves it
    // out. The two tests must stay alike, or layouts with different attributes would share a key.
    appendValue(key, a.underline && !a.underlineColor);
    appendValue(key, a.tabStops.size());
    for (const TabStop& stop : a.tabStops) {
      appendValue(key, stop.location);
      appendValue(key, stop.alignment);
    }
  }
  return key;
}

TextLayout::Pango& TextLayout::pango() const {
  if (pango_) return *pango_;
  // Windows show the same labels again and again (and every page's controls
  // anew on each showing): shaping is the dear part, so layouts already
  // shaped are lent out. Per thread, as Pango layouts are not shared across
  // threads.
  thread_local std::unordered_map<std::string, std::shared_ptr<Pango>> shaped;
  constexpr std::size_t kMostKept = 1024;
  std::string key = shapingKey();
  if (auto it = shaped.find(key); it != shaped.end()) {
    // The layout is shared, not copied. Whoever changes it later, as drawTopLeft() does with
    // colours, changes it for its other holders as well.
    pango_ = it->second;
    return *pango_;
  }
  auto p = std::make_shared<Pango>();
  p->layout = pango_layout_new(pinnedPangoContext());
  std::string s = text_.string();
  pango_layout_set_text(p->layout, s.c_str(), static_cast<int>(s.size()));
  PangoAttrList* attrs = layoutAttributes(text_);
  pango_layout_set_attributes(p->layout, attrs);
  pango_attr_list_unref(attrs);
  if (PangoTabArray* tabs = tabArray(text_)) {
    pango_layout_set_tabs(p->layout, tabs);
    // The layout keeps its own copy of the tabs.
    pango_tab_array_free(tabs);
  }
  if (!text_.runs().empty()) {
    // Empty text still takes the height of its font.
    PangoFontDescription* description = text_.runs().front().attributes.font.makeDescription();
    pango_layout_set_font_description(p->layout, description);
    pango_font_description_free(description);
  }
  // Pango needs a width to wrap, truncate or align; a one-line layout that
  // neither truncates nor wraps is aligned by hand instead.
  bool usesWidth = width_ > 0 && (wraps_ || truncation_ != Truncation::none);
  if (usesWidth) pango_layout_set_width(p->layout, toPango(width_));
  // Breaks between words where it can, and inside a word only when the word alone is too wide for
  // the line.
  pango_layout_set_wrap(p->layout, PANGO_WRAP_WORD_CHAR);
  // Newlines in the text then no longer start new lines, so the layout stays on one line.
  if (!wraps_) pango_layout_set_single_paragraph_mode(p->layout, TRUE);
  // A negative height counts lines per paragraph instead of units: -3 allows three. Pango heeds it
  // only while ellipsizing, so the limit relies on an ellipsize mode being set below.
  if (wraps_ && maxLines_ > 0) pango_layout_set_height(p->layout, -maxLines_);
  if (usesWidth && truncation_ != Truncation::none) {
    pango_layout_set_ellipsize(p->layout, truncation_ == Truncation::head     ? PANGO_ELLIPSIZE_START
                                          : truncation_ == Truncation::middle ? PANGO_ELLIPSIZE_MIDDLE
                                                                              : PANGO_ELLIPSIZE_END);
  } else if (wraps_ && maxLines_ > 0 && usesWidth) {
    // A line limit without truncation simply cuts off the rest.
    pango_layout_set_ellipsize(p->layout, PANGO_ELLIPSIZE_END);
  }
  // Without a width Pango has nothing to align within, and alignmentOffset() does the work.
  if (usesWidth) {
    switch (alignment_) {
      case TextAlignment::center: pango_layout_set_alignment(p->layout, PANGO_ALIGN_CENTER); break;
      case TextAlignment::right: pango_layout_set_alignment(p->layout, PANGO_ALIGN_RIGHT); break;
      case TextAlignment::justified: pango_layout_set_justify(p->layout, TRUE); break;
      default: pango_layout_set_alignment(p->layout, PANGO_ALIGN_LEFT); break;
    }
  }
  pango_ = p;
  // The whole store is emptied at the limit rather than aged entry by entry. Layouts in use
  // survive, because each TextLayout holds its own share through pango_.
  if (shaped.size() >= kMostKept) shaped.clear();
  shaped.emplace(std::move(key), std::move(p));
  return *pango_;
}

std::optional<TextLayout> TextLayout::onOneLineAt(double width) const {
  // Works only from a layout made without a width or truncation, whose lines show the text's
  // natural extent.
  if (pangoUsesWidth() || truncation_ != Truncation::none || width <= 0) return std::nullopt;
  // The text must fit with a little to spare, so that rounding cannot matter: 80 points of text is
  // refused at width 80 and taken at 81.
  if (lineCount() != 1 || size().width + 0.01 >= width) return std::nullopt;
  const PangoLayoutLine* line = pango_layout_get_line_readonly(pango().layout, 0);
  // alignmentOffset() leaves natural text at the left edge, so right-to-left lines are left to a
  // full layout.
  if (line == nullptr || line->resolved_dir == PANGO_DIRECTION_RTL) return std::nullopt;
  TextLayout placed(*this);
  // Set directly and not through the setters, which would invalidate the borrowed Pango lines.
  // With wraps_ off the width no longer reaches Pango and only places the line.
  placed.wraps_ = false;
  placed.width_ = width;
  return placed;
}

Size TextLayout::size() const {
  PangoRectangle logical;
  // The logical extents, not the ink, so blank text and letters without descenders still get the
  // full line height.
  pango_layout_get_extents(pango().layout, nullptr, &logical);
  double width = logical.width / kScale;
  // Pango may report a line wider than the width it was given, so the answer is held to that
  // width.
  if (width_ > 0 && (wraps_ || truncation_ != Truncation::none)) width = std::min(width, width_);
  return Size{width, logical.height / kScale};
}

int TextLayout::lineCount() const {
  PangoLayout* layout = pango().layout;
  int lines = pango_layout_get_line_count(layout);
  // Pango applies the limit to each paragraph, so text of several paragraphs can have more lines
  // than the limit.
  if (wraps_ && maxLines_ > 0) lines = std::min(lines, maxLines_);
  return lines;
}

double TextLayout::firstBaseline() const { return pango_layout_get_baseline(pango().layout) / kScale; }

bool TextLayout::isTruncated() const { return pango_layout_is_ellipsized(pango().layout); }

double TextLayout::alignmentOffset() const {
  bool usesWidth = width_ > 0 && (wraps_ || truncation_ != Truncation::none);
  if (usesWidth || width_ <= 0) return 0;
  double free = width_ - size().width;
  // Text wider than its width starts at the left edge whatever the alignment. With room, 80 points
  // in 200 is shifted by 60 when centred and by 120 when right-aligned.
  if (free <= 0) return 0;
  if (alignment_ == TextAlignment::center) return free / 2;
  if (alignment_ == TextAlignment::right) return free;
  return 0;
}

namespace {

// A run's colour as Pango's renderer would set it: 16-bit channels.
struct PangoColour {
  // Comparing the rounded channels treats colours as equal when Pango could not tell them apart.
  guint16 red, green, blue, alpha;
  bool operator==(const PangoColour&) const = default;
};

}  // namespace

void TextLayout::drawTopLeft(GraphicsContext& context, double x, double top, bool flipped) const {
  Pango& pango = this->pango();
  PangoLayout* layout = pango.layout;
  // Colours are resolved now, for the appearance being drawn in.
  auto ranges = runRanges(text_);
  std::vector<PangoColour> colours;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    RGBA c = text_.runs()[i].attributes.color.components(context.appearance());
    // The context's alpha, such as that of a disabled field, is folded in here, as Pango's colour
    // attributes would not pick it up.
    colours.push_back({channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha * context.alpha())});
  }
  // One colour (the usual label) is the cairo source: the layout keeps its
  // lines instead of being laid out again for colour attributes. Pango reads
  // an alpha of 0 as unset, so such a colour keeps the attribute road.
  const bool oneColour = !colours.empty() && colours.front().alpha != 0 &&
                         std::all_of(colours.begin(), colours.end(), [&](const auto& c) { return c == colours.front(); });
  // The second test cleans up after an earlier drawing: the shared layout may still carry colours,
  // which would override the cairo source.
  if (!oneColour || pango.coloured) {
    PangoAttrList* attrs = layoutAttributes(text_);
    // With one colour the loop adds nothing, so the list set below is plain again.
    for (std::size_t i = 0; !oneColour && i < ranges.size(); ++i) {
      const PangoColour& c = colours[i];
      insert(attrs, pango_attr_foreground_new(c.red, c.green, c.blue), ranges[i]);
      insert(attrs, pango_attr_foreground_alpha_new(c.alpha), ranges[i]);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango.coloured = !oneColour;
  }

  cairo_t* cr = context.cairo();
  cairo_save(cr);
  if (oneColour) {
    const PangoColour& c = colours.front();
    cairo_set_source_rgba(cr, c.red / 65535., c.green / 65535., c.blue / 65535., c.alpha / 65535.);
  }
  cairo_translate(cr, x + alignmentOffset(), top);
  // Pango draws with y growing downwards. Where the context's y grows upwards, the axis is turned
  // over at the text's top so that lines run down the page.
  if (!flipped) cairo_scale(cr, 1, -1);
  cairo_move_to(cr, 0, 0);
  pango_cairo_show_layout(cr, layout);
  // Drawn before the restore, since it uses the layout's own coordinates and relies on the
  // translation and flip above.
  drawColouredUnderlines(context, ranges);
  cairo_restore(cr);
}

void TextLayout::drawColouredUnderlines(GraphicsContext& context, const std::vector<RunRange>& ranges) const {
  PangoLayout* layout = pango().layout;
  cairo_t* cr = context.cairo();
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // A null run marks the end of a line. In a do-while loop continue still evaluates the
    // condition, so the iterator moves on.
    if (!run) continue;
    guint offset = static_cast<guint>(run->item->offset);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const TextAttributes& a = text_.runs()[i].attributes;
      // The Pango run is matched to a text run by the byte at which its item starts.
      if (!a.underline || !a.underlineColor || offset < ranges[i].start || offset >= ranges[i].end) continue;
      PangoRectangle logical;
      pango_layout_iter_get_run_extents(iter, nullptr, &logical);
      double baseline = pango_layout_iter_get_baseline(iter) / kScale;
      PangoFontMetrics* metrics = pango_font_get_metrics(run->item->analysis.font, nullptr);
      double position = pango_font_metrics_get_underline_position(metrics) / kScale;
      double thickness = std::max(0.5, pango_font_metrics_get_underline_thickness(metrics) / kScale);
      pango_font_metrics_unref(metrics);
      RGBA u = a.underlineColor->components(context.appearance());
      cairo_set_source_rgba(cr, u.red, u.green, u.blue, u.alpha * context.alpha());
      // Pango gives the underline position as a height above the baseline, usually negative, and y
      // grows downwards here: baseline 12 and position -1.5 put the top at 13.5.
      cairo_rectangle(cr, logical.x / kScale, baseline - position, logical.width / kScale, thickness);
      cairo_fill(cr);
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

void TextLayout::draw(GraphicsContext& context, Point origin) const {
  bool flipped = context.isFlipped();
  // The origin is the corner with the smallest coordinates. In an unflipped context that is the
  // bottom left, so origin 10 and height 16 put the top at 26.
  drawTopLeft(context, origin.x, flipped ? origin.y : origin.y + size().height, flipped);
}

void TextLayout::draw(GraphicsContext& context, const Rect& rect) const {
  bool flipped = context.isFlipped();
  // The rectangle gives only the left and top edges. It neither clips nor sets the width, which
  // comes from setWidth().
  drawTopLeft(context, rect.minX(), flipped ? rect.minY() : rect.maxY(), flipped);
}

std::optional<std::string> TextLayout::linkAt(Point point) const {
  int index = 0, trailing = 0;
  // The point is measured from the top left with y downwards; taking off the offset brings it into
  // Pango's coordinates.
  double x = point.x - alignmentOffset();
  Size s = size();
  if (x < 0 || point.y < 0 || point.y >= s.height) return std::nullopt;
  // False means the point is outside the line's text, so empty room beside a link does not count
  // as the link.
  if (!pango_layout_xy_to_index(pango().layout, toPango(x), toPango(point.y), &index, &trailing)) return std::nullopt;
  auto ranges = runRanges(text_);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (static_cast<guint>(index) >= ranges[i].start && static_cast<guint>(index) < ranges[i].end) {
      const std::string& link = text_.runs()[i].attributes.link;
      if (link.empty()) return std::nullopt;
      return link;
    }
  }
  return std::nullopt;
}

std::size_t TextLayout::indexAt(Point point) const {
  PangoLayout* layout = pango().layout;
  int index = 0, trailing = 0;
  // The result is ignored on purpose: for a point outside the text Pango still gives the nearest
  // position, so a caret can always be placed.
  pango_layout_xy_to_index(layout, toPango(point.x - alignmentOffset()), toPango(std::max(0.0, point.y)), &index,
                           &trailing);
  const char* text = pango_layout_get_text(layout);
  const std::size_t size = std::strlen(text);
  // Kept within the text before it is used as a pointer offset below.
  std::size_t at = std::min(std::size_t(std::max(index, 0)), size);
  // Trailing counts characters past the one hit: the caret goes after it.
  for (; trailing > 0 && at < size; --trailing) at = std::size_t(g_utf8_next_char(text + at) - text);
  return std::min(at, size);
}

Rect TextLayout::caretRectAt(std::size_t index) const {
  PangoLayout* layout = pango().layout;
  const std::size_t size = std::strlen(pango_layout_get_text(layout));
  PangoRectangle strong;
  // The index is a byte offset at the start of a character, or the end of the text; larger ones
  // are brought back to the end. The strong cursor is where text of the base direction would go
  // in.
  pango_layout_get_cursor_pos(layout, int(std::min(index, size)), &strong, nullptr);
  return Rect(strong.x / kScale + alignmentOffset(), strong.y / kScale, 0, strong.height / kScale);
}

std::vector<Rect> TextLayout::rangeRects(std::size_t begin, std::size_t end) const {
  std::vector<Rect> out;
  if (end <= begin) return out;
  PangoLayout* layout = pango().layout;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    // The part of the range on this line. For "ab\ncd" and bytes 1 to 4 the lines give 1 to 2 and
    // 3 to 4.
    const std::size_t from = std::max(begin, std::size_t(line->start_index));
    const std::size_t to = std::min(end, std::size_t(line->start_index + line->length));
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    // A line break inside the range shows as a little room after the line.
    const bool breakSelected = end > std::size_t(line->start_index + line->length) && begin <= to;
    // A line with nothing selected is skipped, but an empty one whose break is selected still gets
    // a narrow rectangle.
    if (from > to || (from == to && !breakSelected)) continue;
    int* ranges = nullptr;
    int count = 0;
    pango_layout_line_get_x_ranges(line, int(from), int(to), &ranges, &count);
    double left = 1e9, right = -1e9;
    // Mixed-direction text can give several pieces, which are joined into one rectangle from the
    // leftmost to the rightmost edge.
    for (int i = 0; i < count; ++i) {
      left = std::min(left, ranges[2 * i] / kScale);
      right = std::max(right, ranges[2 * i + 1] / kScale);
    }
    g_free(ranges);
    // With no pieces there is only the break to show, so it starts at the end of the line.
    if (count == 0) left = right = logical.x / kScale + logical.width / kScale;
    if (breakSelected) right += 4;
    out.push_back(Rect(left + alignmentOffset(), logical.y / kScale, std::max(0.0, right - left), logical.height / kScale));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return out;
}

Size TextLayout::measure(const std::string& text, const Font& font, double width, bool wraps) {
  // Controls measure the same titles on every layout pass: keep the answers.
  struct Key {
    std::string text;
    std::string family;
    double size, width;
    FontWeight weight;
    bool italic, monoDigits, wraps;
    bool operator<(const Key& o) const {
      return std::tie(text, family, size, width, weight, italic, monoDigits, wraps) <
             std::tie(o.text, o.family, o.size, o.width, o.weight, o.italic, o.monoDigits, o.wraps);
    }
  };
  static std::mutex mutex;
  static std::map<Key, Size> sizes;
  constexpr std::size_t kMostKept = 4096;
  // Widths of 0 and below all mean unlimited and share one entry.
  Key key{text, font.family(), font.size(), width > 0 ? width : 0, font.weight(), font.italic(),
          font.monospacedDigits(), wraps};
  {
    // The lock is let go before measuring, so slow shaping does not hold up other threads. Two may
    // then measure the same text; emplace keeps the first answer.
    std::lock_guard lock(mutex);
    if (auto it = sizes.find(key); it != sizes.end()) return it->second;
  }
  Size measured = TextLayout(text, font).setWidth(width).setWraps(wraps).size();
  std::lock_guard lock(mutex);
  if (sizes.size() >= kMostKept) sizes.clear();
  sizes.emplace(std::move(key), measured);
  return measured;
}

}  // namespace tavrin::platform
