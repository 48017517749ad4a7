// Text measuring and drawing with the pinned fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/fonts.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_layout.h"

namespace tavrin::platform {
namespace {

const std::string kSentence = "The quick brown fox jumps over the lazy dog near the river bank";

TEST(DrawTextTest, PinnedFontsComeFromTheProjectFile) {
  EXPECT_TRUE(loadPinnedFonts());
  if (std::getenv("TAVRIN_SOURCE_DIR")) {
    EXPECT_NE(pinnedFontConfigFile().find("fonts.conf"), std::string::npos);
  }
  // The system family resolves to Inter itself, not a fallback.
  PangoFontDescription* description = Font::system(13).makeDescription();
  PangoFont* font = pango_font_map_load_font(pinnedFontMap(), pinnedPangoContext(), description);
  ASSERT_NE(font, nullptr);
  PangoFontDescription* loaded = pango_font_describe(font);
  EXPECT_STREQ(pango_font_description_get_family(loaded), "Inter");
  pango_font_description_free(loaded);
  pango_font_description_free(description);
  g_object_unref(font);
}

TEST(DrawTextTest, MeasuringIsStableAndFollowsFontAndWeight) {
  Size first = TextLayout::measure("Settings", Font::system(13));
  Size again = TextLayout::measure("Settings", Font::system(13));
  EXPECT_EQ(first, again);
  EXPECT_GT(first.width, 30);
  EXPECT_LT(first.width, 80);
  EXPECT_GT(TextLayout::measure("Settings", Font::system(13, FontWeight::bold)).width, first.width);
  EXPECT_NEAR(TextLayout::measure("Settings", Font::system(26)).width, first.width * 2, 0.5);
  // Monospaced: every glyph has one advance.
  Font mono = Font::monospaced(12);
  EXPECT_DOUBLE_EQ(TextLayout::measure("iiii", mono).width, TextLayout::measure("WWWW", mono).width);
  // Tabular digits: every digit string of one length has one width.
  Font timer = Font::monospacedDigitSystem(10, FontWeight::medium);
  EXPECT_DOUBLE_EQ(TextLayout::measure("11:11", timer).width, TextLayout::measure("00:00", timer).width);
  EXPECT_TRUE(timer.withSize(13).monospacedDigits());
  // Empty text still has the height of a line.
  EXPECT_GT(TextLayout::measure("", Font::system(13)).height, 12);
  // Tamil falls back to the pinned Tamil font.
  EXPECT_GT(TextLayout::measure("தமிழ்", Font::system(13)).width, 10);
}

// A right tab stop puts the end of the text after the tab at the stop,
// whatever its length: a value column flush right.
TEST(DrawTextTest, RightTabStopEndsTheValueAtTheStop) {
  auto valueRow = [](const std::string& title, const std::string& value, std::vector<TabStop> stops) {
    TextAttributes attributes{Font::system(14), Color::black()};
    attributes.tabStops = std::move(stops);
    AttributedText text(title, attributes);
    text.append("\t" + value, attributes);
    return TextLayout(text).size().width;
  };
  const std::vector<TabStop> right{{250, TabAlignment::right}};
  EXPECT_NEAR(valueRow("Microphone", "System default", right), 250, 1.0);
  EXPECT_NEAR(valueRow("Language", "English", right), 250, 1.0);
  const std::vector<TabStop> left{{250, TabAlignment::left}};
  EXPECT_NEAR(valueRow("Language", "English", left), 250 + TextLayout::measure("English", Font::system(14)).width, 1.0);
  // Without stops the default tabs leave the row far short of the column.
  EXPECT_LT(valueRow("Language", "English", {}), 200);
}

TEST(DrawTextTest, WrappingLimitsAndTruncation) {
  Font font = Font::system(13);
  double oneLine = TextLayout::measure(kSentence, font).width;
  struct Case {
    const char* name;
    bool wraps;
    int maxLines;
    Truncation truncation;
    int lines;
    bool truncated;
  };
  for (const Case& c : {Case{"one line, clipped", false, 0, Truncation::none, 1, false},
                        Case{"one line, tail", false, 0, Truncation::tail, 1, true},
                        Case{"one line, middle", false, 0, Truncation::middle, 1, true},
                        Case{"wraps freely", true, 0, Truncation::none, 4, false},
                        Case{"wraps, two lines", true, 2, Truncation::tail, 2, true}}) {
    SCOPED_TRACE(c.name);
    TextLayout layout(kSentence, font);
    layout.setWidth(oneLine / 3.5).setWraps(c.wraps).setMaxLines(c.maxLines).setTruncation(c.truncation);
    EXPECT_EQ(layout.lineCount(), c.lines);
    EXPECT_EQ(layout.isTruncated(), c.truncated);
    if (c.wraps || c.truncation != Truncation::none) {
      EXPECT_LE(layout.size().width, oneLine / 3.5 + 0.01);
    }
  }
}

TEST(DrawTextTest, LinksAreFoundUnderThePoint) {
  Font font = Font::system(13);
  AttributedText text;
  text.append("Read the ", {font, Color::black(), false, {}});
  text.append("licence", {font, Color::black(), true, "https://example.org/licence"});
  TextLayout layout(text);
  double prefix = TextLayout::measure("Read the ", font).width;
  EXPECT_EQ(layout.linkAt({prefix + 5, 5}), std::optional<std::string>("https://example.org/licence"));
  EXPECT_EQ(layout.linkAt({2, 5}), std::nullopt);
  EXPECT_EQ(layout.linkAt({prefix + 5, -1}), std::nullopt);
  EXPECT_EQ(text.string(), "Read the licence");
}

// Ink of the drawn text lies in the expected half, upright or not.
TEST(DrawTextTest, DrawsUprightInFlippedAndUnflippedContexts) {
  for (bool flipped : {true, false}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    Bitmap bitmap = Bitmap::forPoints({100, 40}, 2);
    GraphicsContext context(bitmap);
    if (!flipped) {
      context.translate(0, 40);
      context.scale(1, -1);
      context.setFlipped(false);
    }
    TextLayout layout("Tg", Font::system(16), Color::hex(0xFF0000));
    // At the visual top in both orientations.
    layout.draw(context, flipped ? Rect(0, 0, 100, 20) : Rect(0, 20, 100, 20));
    int top = 0, bottom = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x) {
        if (bitmap.pixel(x, y).a == 0) continue;
        ++(y < 40 ? top : bottom);
      }
    EXPECT_GT(top, 20);
    EXPECT_EQ(bottom, 0);
  }
}

TEST(DrawTextTest, ColourResolvedAtDrawingTime) {
  Color pair = Color::dynamic(Color::hex(0xFF0000), Color::hex(0x0000FF));
  TextLayout layout("HHHH", Font::system(20, FontWeight::black), pair);
  for (bool dark : {false, true}) {
    Bitmap bitmap = Bitmap::forPoints({80, 30}, 1);
    GraphicsContext context(bitmap, dark ? Appearance::darkAqua() : Appearance::aqua());
    layout.draw(context, Point{0, 0});
    int reds = 0, blues = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 80; ++x) {
        Pixel p = bitmap.pixel(x, y);
        if (p.a == 255 && p.r == 255) ++reds;
        if (p.a == 255 && p.b == 255) ++blues;
      }
    EXPECT_GT(dark ? blues : reds, 10);
    EXPECT_EQ(dark ? reds : blues, 0);
  }
}


// Layouts of the same text are shaped once and lent to later layouts: one
// that differs from an already shaped one in a single setting must still get
// its own shaping, and sharing keeps each layout's colour its own.
TEST(DrawTextTest, ShapedLayoutsAreLentOnlyForTheSameSettings) {
  Font font = Font::system(13);
  const double narrow = TextLayout::measure(kSentence, font).width / 3.5;
  auto base = [&] {
    TextLayout layout(kSentence, font);
    layout.setWidth(narrow).setWraps(true);
    return layout;
  };
  struct Shape {
    Size size;
    int lines;
    bool truncated;
    bool operator==(const Shape&) const = default;
  };
  auto shape = [](const TextLayout& layout) { return Shape{layout.size(), layout.lineCount(), layout.isTruncated()}; };
  const Shape shaped = shape(base());
  EXPECT_EQ(shape(base()), shaped);
  struct Case {
    const char* name;
    TextLayout layout;
  };
  const Case cases[] = {
      {"another width", base().setWidth(narrow * 2)},
      {"no wrapping", base().setWraps(false)},
      {"a line limit", base().setMaxLines(2)},
      {"truncated", base().setWraps(false).setTruncation(Truncation::tail)},
      {"another text", TextLayout(kSentence + " again", font).setWidth(narrow).setWraps(true)},
      {"a larger font", TextLayout(kSentence, Font::system(15)).setWidth(narrow).setWraps(true)},
      {"a heavier weight", TextLayout(kSentence, Font::system(13, FontWeight::bold)).setWidth(narrow).setWraps(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(shape(c.layout), shaped);
  }

  const TextLayout red("HHHH", Font::system(20, FontWeight::black), Color::hex(0xFF0000));
  const TextLayout blue("HHHH", Font::system(20, FontWeight::black), Color::hex(0x0000FF));
  for (const TextLayout* layout : {&red, &blue, &red}) {
    Bitmap bitmap = Bitmap::forPoints({80, 30}, 1);
    GraphicsContext context(bitmap);
    layout->draw(context, Point{0, 0});
    int reds = 0, blues = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 80; ++x) {
        Pixel p = bitmap.pixel(x, y);
        if (p.a == 255 && p.r == 255) ++reds;
        if (p.a == 255 && p.b == 255) ++blues;
      }
    EXPECT_GT(layout == &red ? reds : blues, 10);
    EXPECT_EQ(layout == &red ? blues : reds, 0);
  }
}

// A wrapping text that fits on one line is placed from its natural layout
// instead of being shaped again: same size and the same pixels as the layout
// Pango wraps and aligns itself.
TEST(DrawTextTest, OneLineTextPlacedAtAWidthMatchesTheWrappedLayout) {
  auto wrapping = [](const std::string& text, TextAlignment alignment, double width) {
    TextLayout layout(text, Font::system(13), Color::black());
    layout.setWidth(width).setWraps(true).setAlignment(alignment);
    return layout;
  };
  auto pixels = [](const TextLayout& layout) {
    Bitmap bitmap = Bitmap::forPoints({200, 30}, 2);
    GraphicsContext context(bitmap);
    layout.draw(context, Rect(0, 0, 200, 30));
    std::vector<int> alpha;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 400; ++x) alpha.push_back(bitmap.pixel(x, y).a);
    return alpha;
  };
  for (auto alignment : {TextAlignment::left, TextAlignment::center, TextAlignment::right, TextAlignment::natural,
                         TextAlignment::justified}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    const auto placed = wrapping("Short line", alignment, 0).onOneLineAt(200);
    ASSERT_TRUE(placed.has_value());
    const TextLayout shaped = wrapping("Short line", alignment, 200);
    EXPECT_EQ(placed->size().width, shaped.size().width);
    EXPECT_EQ(placed->size().height, shaped.size().height);
    const auto a = pixels(*placed);
    const auto b = pixels(shaped);
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 8);
  }
  // Texts it must leave to Pango.
  EXPECT_FALSE(wrapping(kSentence, TextAlignment::left, 0).onOneLineAt(100));           // wraps there
  EXPECT_FALSE(wrapping("one\ntwo", TextAlignment::left, 0).onOneLineAt(200));         // two lines
  EXPECT_FALSE(wrapping("\u0645\u0631\u062D\u0628\u0627", TextAlignment::left, 0).onOneLineAt(200));  // right to left
  EXPECT_FALSE(wrapping("Short line", TextAlignment::left, 150).onOneLineAt(200));      // laid out at a width
  TextLayout truncating("Short line", Font::system(13));
  truncating.setTruncation(Truncation::tail);
  EXPECT_FALSE(truncating.onOneLineAt(200));
}

}  // namespace
}  // namespace tavrin::platform
