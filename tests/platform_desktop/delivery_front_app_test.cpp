// The stand-in front application and the Accessibility elements it exposes:
// what a delivered Command-V does to its buffer, and how element queries fail.
#include <gtest/gtest.h>

#include "platform/desktop/accessibility_element.h"
#include "platform/desktop/front_application.h"
#include "platform/desktop/pasteboard.h"

namespace tavrin::platform {
namespace {

// Bit 20 of the event flags. The key cases OR further bits onto it, so receiveKey has to look at
// single bits and can't compare the whole word with this value.
constexpr std::uint64_t kCommand = 0x100000;

// The pasteboard and the system-wide element are shared by the whole process, so state left by one
// test would reach the next. The constructor therefore empties the pasteboard before it puts
// "pasted" there, and the destructor resets both.
class FrontAppTest : public ::testing::Test {
 protected:
  FrontAppTest() {
    Pasteboard::general().reset();
    Pasteboard::general().clearContents();
    Pasteboard::general().setString("pasted");
  }
  ~FrontAppTest() override {
    // The destructor's body runs before the member app is destroyed, so the app gives up the front
    // while it still exists.
    app.setFrontmost(false);
    AXElement::systemWide()->reset();
    Pasteboard::general().reset();
  }
  StandInApplication app{4242, "com.example.editor", "Editor"};
};

TEST_F(FrontAppTest, OnlyAPlainCommandVKeyDownPastesAtTheCaret) {
  struct Case {
    const char* name;
    EventType type;
    std::uint16_t key;
    std::uint64_t flags;
    bool pastes;
  };
  // Extra flag bits are not all equal: 0x100008 still pastes, while 0x120000 does not, because it
  // marks the shift key.
  const Case cases[] = {
      {"command-v down", EventType::keyDown, 9, kCommand, true},
      {"command-v with device bits", EventType::keyDown, 9, kCommand | 0x8, true},
      {"key up", EventType::keyUp, 9, kCommand, false},
      {"v without command", EventType::keyDown, 9, 0, false},
      {"command-shift-v", EventType::keyDown, 9, kCommand | 0x20000, false},
      {"command-c", EventType::keyDown, 8, kCommand, false},
  };
  for (const auto& c : cases) {
    // A paste changes the buffer, so each case starts again from "ab" with the caret at 1. A paste
    // there gives "a" + "pasted" + "b"; a refused key must leave "ab".
    app.setText("ab", 1);
    EXPECT_EQ(app.receiveKey(c.type, c.key, c.flags), c.pastes) << c.name;
    EXPECT_EQ(app.text(), c.pastes ? "apastedb" : "ab") << c.name;
  }
}

TEST_F(FrontAppTest, AFocusThatTakesNoTextIgnoresThePaste) {
  auto button = AXElement::make();
  button->setAttribute(kAXRoleAttribute, std::string("AXButton"));
  // The false says that the element takes no text. The right key and flags then still return
  // false, and the paste count stays at 0.
  app.focusElement(button, false);
  EXPECT_FALSE(app.receiveKey(EventType::keyDown, 9, kCommand));
  EXPECT_EQ(app.pasteCount(), 0);
}

TEST_F(FrontAppTest, TheFrontmostAppPublishesItsFocusOnTheSystemWideElement) {
  app.setFrontmost(true);
  std::optional<AXValue> focused;
  ASSERT_EQ(AXElement::systemWide()->copyAttributeValue(kAXFocusedUIElementAttribute, focused), AXError::success);
  EXPECT_EQ(std::get<AXElementRef>(*focused), app.focusedElement());
  auto other = AXElement::makeTextElement("AXTextArea");
  // The app is already frontmost, so moving its focus must update the system-wide element without
  // another setFrontmost call.
  app.focusElement(other, true);
  AXElement::systemWide()->copyAttributeValue(kAXFocusedUIElementAttribute, focused);
  EXPECT_EQ(std::get<AXElementRef>(*focused), other);
}

TEST(AXElementTest, QueriesFailAsTheTestSays) {
  auto element = AXElement::makeTextElement();
  std::optional<AXValue> value;
  bool settable = false;
  // The same missing attribute gives a different error for each query: noValue when it is read,
  // attributeUnsupported when asked whether it can be set.
  EXPECT_EQ(element->copyAttributeValue("AXMissing", value), AXError::noValue);
  EXPECT_EQ(element->isAttributeSettable("AXMissing", settable), AXError::attributeUnsupported);
  EXPECT_EQ(element->isAttributeSettable(kAXValueAttribute, settable), AXError::success);
  EXPECT_TRUE(settable);

  element->setError(kAXRoleAttribute, AXError::apiDisabled);
  EXPECT_EQ(element->copyAttributeValue(kAXRoleAttribute, value), AXError::apiDisabled);
  EXPECT_FALSE(value.has_value());

  // Slower than the messaging timeout: cannot complete; within it: answers.
  element->setError(kAXRoleAttribute, AXError::success);
  // The delay of 0.02 lies between the two timeouts, 0.01 and 0.05, so the same query first fails
  // and then answers.
  element->setResponseDelay(0.02);
  element->setMessagingTimeout(0.01F);
  EXPECT_EQ(element->copyAttributeValue(kAXRoleAttribute, value), AXError::cannotComplete);
  element->setMessagingTimeout(0.05F);
  EXPECT_EQ(element->copyAttributeValue(kAXRoleAttribute, value), AXError::success);
  EXPECT_EQ(std::get<std::string>(*value), "AXTextField");
  EXPECT_EQ(element->setMessagingTimeout(-1), AXError::illegalArgument);
}

}  // namespace
}  // namespace tavrin::platform
