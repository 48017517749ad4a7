// The key cap, the voice glyph and the two setup fields: sizes, click
// handling, accessibility, drawing, and the fields' Command-key shortcuts.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/desktop/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/window.h"
#include "setup_window/setup_field_key_equivalent.h"
#include "setup_window/setup_key_cap_view.h"
#include "setup_window/setup_practice_field.h"
#include "setup_window/setup_token_field.h"
#include "setup_window/setup_voice_glyph_view.h"

namespace tavrin {
namespace {

using platform::KeyModifier::command;
using platform::KeyModifier::option;
using platform::KeyModifier::shift;
using platform::MouseEvent;
using platform::MouseEventType;
using platform::Rect;

class SetupViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application and the pasteboard are shared by the whole process, so focus or copied text
    // from one test would otherwise leak into the next.
    platform::Application::shared().resetForTesting();
    platform::Pasteboard::general().reset();
  }
  void TearDown() override { platform::Pasteboard::general().reset(); }
};

MouseEvent at(MouseEventType type, double x, double y) {
  MouseEvent event;
  event.type = type;
  event.locationInWindow = {x, y};
  return event;
}

TEST_F(SetupViewsTest, KeyCapSizeFollowsItsLabel) {
  struct Case {
    const char* text;
  };
  const Case cases[] = {{""}, {"⌘ command"}, {"⌥ option"}, {"Right ⌘ command plus a much longer label"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetupKeyCapView cap;
    cap.setText(c.text);
    // Measured with the font size the cap must use, since the expected width is built from it: the
    // label plus 24, rounded up, and at least 86. A label 70.3 wide gives 94.3 and so 95; one of
    // 50 stays at 86.
    const double label = platform::TextLayout::measure(c.text, platform::Font::system(11.5)).width;
    const platform::Size size = cap.intrinsicContentSize();
    EXPECT_EQ(size.height, 44);
    EXPECT_EQ(size.width, std::max(86.0, std::ceil(label + 24)));
  }
  SetupKeyCapView fresh;
  EXPECT_EQ(fresh.text(), "Super");  // the command key's cap in Linux words
  fresh.setText("fn");
  EXPECT_EQ(fresh.intrinsicContentSize().width, 86) << "a narrow label keeps the minimum width";
}

// A superview that counts the presses and releases passed on to it.
class PassedOn : public platform::View {
 public:
  using View::View;
  // Does not call the base class, so the event stops here and the count shows exactly what the cap
  // let through.
  void mouseDown(const MouseEvent&) override { ++presses; }
  void mouseUp(const MouseEvent&) override { ++releases; }
  int presses = 0;
  int releases = 0;
};

TEST_F(SetupViewsTest, KeyCapClickHandling) {
  struct Case {
    const char* name;
    bool clickable;
    double upX;  // the cap spans x 0..100 in the window
    bool handled;
    int clicks;
  };
  // The release at x 150 lies outside the cap but inside its superview. A cap that took the press
  // also keeps that release, so the superview sees neither half of the click.
  const Case cases[] = {
      {"release inside clicks", true, 50, true, 1},
      {"release outside cancels", true, 150, true, 0},
      {"no action passes events on", false, 50, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = platform::View::make<PassedOn>(Rect(0, 0, 200, 100));
    auto cap = platform::View::make<SetupKeyCapView>(Rect(0, 0, 100, 44));
    root->addSubview(cap);
    int clicks = 0;
    if (c.clickable) cap->setOnClick([&clicks] { ++clicks; });
    cap->mouseDown(at(MouseEventType::leftMouseDown, 50, 20));
    EXPECT_EQ(root->presses, c.handled ? 0 : 1);
    EXPECT_EQ(cap->pressed(), c.clickable);
    cap->mouseUp(at(MouseEventType::leftMouseUp, c.upX, 20));
    EXPECT_EQ(root->releases, c.handled ? 0 : 1);
    EXPECT_FALSE(cap->pressed());
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(SetupViewsTest, KeyCapBecomesAButtonOnlyWithAnAction) {
  SetupKeyCapView cap(Rect(0, 0, 90, 44));
  // Both updates are called before there is an action, to show that the cap adds nothing by itself
  // even when asked.
  cap.updateTrackingAreas();
  cap.resetCursorRects();
  EXPECT_TRUE(cap.trackingAreas().empty());
  EXPECT_TRUE(cap.cursorRects().empty());
  EXPECT_FALSE(cap.accessibility().isElement);
  EXPECT_FALSE(cap.accessibilityPerformPress());

  int clicks = 0;
  // Setting the action changes the accessibility role and the cursor at once, while the hover area
  // appears with the next updateTrackingAreas call.
  cap.setOnClick([&clicks] { ++clicks; });
  EXPECT_TRUE(cap.accessibility().isElement);
  EXPECT_EQ(cap.accessibility().role, "button");
  ASSERT_EQ(cap.cursorRects().size(), 1u);
  EXPECT_EQ(cap.cursorRects()[0].second, platform::Cursor::pointingHand);
  EXPECT_TRUE(cap.trackingAreas().empty()) << "hover tracking waits for the next tracking update";
  cap.updateTrackingAreas();
  ASSERT_EQ(cap.trackingAreas().size(), 1u);
  // Runs the same action as a click, without any mouse event.
  EXPECT_TRUE(cap.accessibilityPerformPress());
  EXPECT_EQ(clicks, 1);

  cap.mouseEntered(at(MouseEventType::mouseEntered, 1, 1));
  cap.mouseDown(at(MouseEventType::leftMouseDown, 1, 1));
  // Leaving the cap while the button is down clears the press along with the hover, so the cap
  // does not stay drawn as pressed.
  cap.mouseExited(at(MouseEventType::mouseExited, 200, 1));
  EXPECT_FALSE(cap.hovering());
  EXPECT_FALSE(cap.pressed());
}

TEST_F(SetupViewsTest, KeyCapDrawsItsFaceAndTheRingWhenHighlighted) {
  SetupKeyCapView cap(Rect(0, 0, 90, 44));
  cap.highlighted = true;
  // At scale 1.0 a pixel matches a point of the view, so (1, 22) is the left edge at half of the
  // 44 point height. The ring must be above 150 in green with the highlight and below 100 without
  // it, a gap that leaves room for soft edges.
  platform::Bitmap picture = platform::renderView(cap, 1.0);
  // The face colour in the middle of the cap, the accent ring on the face's left edge.
  const platform::Pixel face = picture.pixel(30, 30);
  EXPECT_EQ(face.r, 38);
  EXPECT_EQ(face.g, 43);
  const platform::Pixel ring = picture.pixel(1, 22);
  EXPECT_GT(ring.g, 150) << "lime accent ring expected";
  cap.highlighted = false;
  platform::Bitmap plain = platform::renderView(cap, 1.0);
  EXPECT_LT(plain.pixel(1, 22).g, 100);
}

TEST_F(SetupViewsTest, VoiceGlyphBarsKeepTheirMinimumHeight) {
  SetupVoiceGlyphView tall(Rect(0, 0, 64, 44));
  EXPECT_EQ(tall.intrinsicContentSize().width, 64);
  // The third bar fills the height and the first takes 30 percent of it, 13.2 of 44. The first bar
  // is 4.5 wide and centred in a step of 8, which puts its left edge at 1.75.
  EXPECT_DOUBLE_EQ(tall.bars()[2].height(), 44);
  EXPECT_DOUBLE_EQ(tall.bars()[0].height(), 44 * 0.3);
  EXPECT_DOUBLE_EQ(tall.bars()[0].minX(), (8 - 4.5) / 2);
  SetupVoiceGlyphView low(Rect(0, 0, 64, 12));
  // 30 percent of 12 would be 3.6, so the minimum of 6 applies. The bar stays centred on the
  // middle of the view.
  EXPECT_DOUBLE_EQ(low.bars()[0].height(), 6);
  EXPECT_DOUBLE_EQ(low.bars()[2].height(), 12);
  EXPECT_DOUBLE_EQ(low.bars()[0].midY(), 6);
}

// A window whose first responder is the field under test.
struct FieldWindow {
  platform::Window window{Rect(0, 0, 300, 100), platform::WindowStyle::titled};
  template <class Field>
  std::shared_ptr<Field> add(bool focused) {
    auto field = std::make_shared<Field>();
    field->setFrame(Rect(10, 10, 200, 24));
    window.contentView()->addSubview(field);
    if (focused) window.makeFirstResponder(field.get());
    return field;
  }
};

TEST_F(SetupViewsTest, FieldKeyEquivalents) {
  enum class Kind { practice, token };
  struct Case {
    const char* name;
    Kind kind;
    bool focused;
    unsigned flags;
    const char* key;
    // Three answers: true means the shortcut was carried out, false that it was recognised but
    // refused, and nullopt that the key is not for the field.
    std::optional<bool> answer;
    const char* valueAfter;   // the field starts as "abc", all selected; the board holds "PASTE"
    const char* boardAfter;
  };
  const unsigned caps = SetupKeyPress::capsLock;
  // The token field takes paste and select all but refuses copy and cut, and the board still
  // holding "PASTE" proves that nothing got out. The modifiers must be Command alone: Shift,
  // Option or even Caps Lock makes the press someone else's. An upper-case "V" is not matched
  // either.
  const Case cases[] = {
      {"practice paste", Kind::practice, true, command, "v", true, "PASTE", "PASTE"},
      {"practice copy", Kind::practice, true, command, "c", true, "abc", "abc"},
      {"practice cut", Kind::practice, true, command, "x", true, "", "abc"},
      {"practice select all", Kind::practice, true, command, "a", true, "abc", "PASTE"},
      {"token paste", Kind::token, true, command, "v", true, "PASTE", "PASTE"},
      {"token copy refused", Kind::token, true, command, "c", false, "abc", "PASTE"},
      {"token cut refused", Kind::token, true, command, "x", false, "abc", "PASTE"},
      {"token select all", Kind::token, true, command, "a", true, "abc", "PASTE"},
      {"shift command v left alone", Kind::token, true, command | shift, "v", std::nullopt, "abc", "PASTE"},
      {"option command c left alone", Kind::practice, true, command | option, "c", std::nullopt, "abc", "PASTE"},
      {"caps lock left alone", Kind::practice, true, command | caps, "v", std::nullopt, "abc", "PASTE"},
      {"other key left alone", Kind::practice, true, command, "z", std::nullopt, "abc", "PASTE"},
      {"upper-case key left alone", Kind::practice, true, command, "V", std::nullopt, "abc", "PASTE"},
      {"not being edited", Kind::practice, false, command, "v", std::nullopt, "abc", "PASTE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled again for each case, because copy and cut in an earlier one replace the board's text.
    platform::Pasteboard::general().clearContents();
    platform::Pasteboard::general().setString("PASTE");
    FieldWindow w;
    std::optional<bool> answer;
    std::string value;
    const SetupKeyPress press = SetupKeyPress::down(c.key, c.flags);
    if (c.kind == Kind::practice) {
      auto field = w.add<SetupPracticeField>(c.focused);
      field->setStringValue("abc");
      // Set after the text, as the selection is held within the text present at that moment.
      field->editor().setSelection(0, 3);
      answer = setupFieldKeyEquivalent(field->currentEditor(), press);
      value = field->stringValue();
    } else {
      auto field = w.add<SetupTokenField>(c.focused);
      field->setStringValue("abc");
      field->editor().setSelection(0, 3);
      answer = setupFieldKeyEquivalent(field->currentEditor(), press);
      // An unrelated key is not claimed by the field. The value is read afterwards, so this press
      // is also shown to leave the text alone.
      EXPECT_EQ(field->performKeyEquivalent(SetupKeyPress::down("q", command)), false);
      value = field->stringValue();
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(value, c.valueAfter);
    EXPECT_EQ(platform::Pasteboard::general().stringForType(), std::optional<std::string>(c.boardAfter));
  }
}

TEST_F(SetupViewsTest, KeyUpIsNeverAnEditingShortcut) {
  FieldWindow w;
  auto field = w.add<SetupPracticeField>(true);
  // The same key and modifier that paste on the way down, so the type of the event is the sole
  // difference.
  SetupKeyPress up = SetupKeyPress::down("v", command);
  up.type = SetupKeyPress::Type::keyUp;
  EXPECT_EQ(setupFieldKeyEquivalent(field->currentEditor(), up), std::nullopt);
  EXPECT_FALSE(field->performKeyEquivalent(up));
}

TEST_F(SetupViewsTest, PracticeTextReplacesTheSelectionOrIsAppended) {
  FieldWindow w;
  auto field = w.add<SetupPracticeField>(true);
  field->setStringValue("héllo world");
  // Offsets count UTF-8 bytes, not characters: "é" takes two, so "héllo " is 7 bytes long and
  // "world" starts at 7.
  field->editor().setSelection(7, 5);  // "world"
  field->insertPractice("வணக்கம்");
  EXPECT_EQ(field->stringValue(), "héllo வணக்கம்");
  field->insertPractice("!");
  EXPECT_EQ(field->stringValue(), "héllo வணக்கம்!") << "the caret follows the inserted text";

  // A selection running past the end stops there, however long it claims to be.
  field->setStringValue("abc");
  // Adding the start to this largest possible length would wrap around to 0. The length is
  // therefore held to what is left after the start: 3 - 1 = 2.
  field->editor().setSelection(1, static_cast<std::size_t>(-1));
  EXPECT_EQ(field->editor().selection(), (SetupFieldEditor::Selection{1, 2}));

  // A selection that ends inside a character is kept on its boundary.
  field->setStringValue("é");
  // "é" is two bytes long, so an end at byte 1 would split it. The end moves back to 0, which
  // keeps a later replacement from leaving broken UTF-8.
  field->editor().setSelection(0, 1);
  EXPECT_EQ(field->editor().selection().length, 0u);

  // The first field keeps the focus, so this one is not being edited. Its selection covers all of
  // "first" but is ignored; replacing it would have lost the word.
  auto idle = w.add<SetupPracticeField>(false);
  idle->setStringValue("first");
  idle->editor().setSelection(0, 5);
  idle->insertPractice(" second");
  EXPECT_EQ(idle->stringValue(), "first second") << "without the focus the text goes to the end";
}

TEST_F(SetupViewsTest, TokenFieldIsSecure) {
  SetupTokenField token;
  token.setStringValue("hf_secret");
  EXPECT_TRUE(token.isSecure());
  // Looks for the tail of the token rather than the whole, so a display that hid just its prefix
  // would fail too.
  EXPECT_EQ(token.displayString().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
