/*
 * Checks what text fields, buttons, progress bars and switches report about themselves without
 * placing them in a window or running a layout. Sizes are compared with measured text plus fixed
 * margins, and values are set, edited or pressed directly, with callbacks counted to see that they
 * fired.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/ui/box.h"
#include "platform/ui/button.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"

namespace tavrin::platform {
namespace {

const char* kLong = "Tavrin keeps the recording on this Mac when the speech engine cannot finish it.";

TEST(TextFieldSizing, LabelsMeasureTheirText) {
  auto label = TextField::labelWithString("Microphone");
  Size one = TextLayout::measure("Microphone", label->font());
  EXPECT_DOUBLE_EQ(label->intrinsicContentSize().width, std::ceil(one.width) + 4);
  EXPECT_DOUBLE_EQ(label->intrinsicContentSize().height, std::ceil(label->font().lineHeight()));
  EXPECT_EQ(label->heightForWidth(50), -1);  // one-line labels do not wrap

  auto field = TextField::textFieldWithString("");
  EXPECT_EQ(field->intrinsicContentSize().width, kNoIntrinsicMetric);
  // An empty field still has the height of one line plus 6, though it reports no natural width.
  EXPECT_DOUBLE_EQ(field->intrinsicContentSize().height, label->intrinsicContentSize().height + 6);
}

TEST(TextFieldSizing, WrappingFollowsWidthAndLimits) {
  auto wrapping = TextField::wrappingLabelWithString(kLong);
  double lineH = std::ceil(wrapping->font().lineHeight());
  EXPECT_GT(wrapping->heightForWidth(120), 2 * lineH);
  EXPECT_LT(wrapping->heightForWidth(2000), 1.5 * lineH);

  // A preferred width fixes where the text wraps, so the intrinsic size already has the wrapped
  // height and heightForWidth has nothing left to answer.
  wrapping->setPreferredMaxLayoutWidth(150);
  Size s = wrapping->intrinsicContentSize();
  EXPECT_LE(s.width, 150);
  EXPECT_GT(s.height, lineH);
  EXPECT_EQ(wrapping->heightForWidth(120), -1);  // the preferred width decides

  wrapping->setPreferredMaxLayoutWidth(0);
  wrapping->setMaximumNumberOfLines(1);
  EXPECT_FALSE(wrapping->isWrapping());
}

TEST(TextFieldValues, AttributedAndSecureText) {
  auto label = TextField::labelWithString("plain");
  AttributedText text("Hello ", TextAttributes{Font::system(13), Color::black()});
  text.append("world", TextAttributes{Font::boldSystem(13), Color::black(), true});
  label->setAttributedStringValue(text);
  EXPECT_EQ(label->stringValue(), "Hello world");
  label->setStringValue("again");
  EXPECT_FALSE(label->attributedStringValue().has_value());

  SecureTextField secret;
  // The ä takes two bytes in UTF-8, so the string has five bytes but four characters. One bullet
  // stands for one character, not one byte.
  secret.setStringValue("päss");
  EXPECT_EQ(secret.displayString(), "\u2022\u2022\u2022\u2022");
  int edits = 0;
  secret.onTextChange = [&](TextField&) { ++edits; };
  secret.userDidEdit("new");
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(secret.stringValue(), "new");
}

TEST(ControlSizing, ButtonsGrowWithTheirTitles) {
  auto shortButton = Button::withTitle("OK", nullptr, "");
  auto longButton = Button::withTitle("Download the model", nullptr, "");
  EXPECT_GT(longButton->intrinsicContentSize().width, shortButton->intrinsicContentSize().width);
  EXPECT_DOUBLE_EQ(shortButton->intrinsicContentSize().height, 21);
  EXPECT_GE(shortButton->intrinsicContentSize().width, 32);
  auto check = Button::checkbox("", nullptr, "");
  EXPECT_DOUBLE_EQ(check->intrinsicContentSize().width, 16);
  EXPECT_EQ(check->accessibility().role, "checkBox");
  EXPECT_EQ(Box::separator()->intrinsicContentSize().height, 1);
}

TEST(ControlValues, ProgressFractionIsClampedAndIndeterminateIsEmpty) {
  ProgressIndicator bar;
  bar.setIndeterminate(false);
  // The values are read on a range of 0 to 100, so 25 gives 0.25, while -5 and 150 stop at the
  // ends.
  const std::pair<double, double> cases[] = {{-5, 0}, {25, 0.25}, {150, 1}};
  for (auto [value, fraction] : cases) {
    bar.setDoubleValue(value);
    EXPECT_DOUBLE_EQ(bar.fraction(), fraction) << value;
  }
  // The value of 150 is still set, but an indeterminate bar reports no progress.
  bar.setIndeterminate(true);
  EXPECT_DOUBLE_EQ(bar.fraction(), 0);
}

TEST(ControlValues, SwitchAndAccessibilityPress) {
  // Declared before the switch that is given its address, so it is destroyed after it.
  ActionHandlers target;
  int flips = 0;
  target.on("flip", [&](UIObject*) { ++flips; });
  Switch toggle;
  toggle.setTarget(&target);
  toggle.setAction("flip");
  EXPECT_TRUE(toggle.accessibilityPerformPress());
  EXPECT_EQ(toggle.state(), ControlState::on);
  EXPECT_EQ(toggle.accessibility().value, "1");
  // A disabled control refuses the press and sends no action, which is why flips stays at 1.
  toggle.setEnabled(false);
  EXPECT_FALSE(toggle.accessibilityPerformPress());
  EXPECT_EQ(flips, 1);
  // A plain view has nothing to press until it is given an action, whose result it then passes on.
  View plain;
  EXPECT_FALSE(plain.accessibilityPerformPress());
  plain.setAccessibilityPressAction([] { return true; });
  EXPECT_TRUE(plain.accessibilityPerformPress());
}

}  // namespace
}  // namespace tavrin::platform
