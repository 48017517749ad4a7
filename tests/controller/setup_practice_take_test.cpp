// A take while the setup window's practice field has the focus goes into that
// field, not the front application; once the window is closed the next take
// is typed into the front application again.
#include "controller/take_fixture.h"
#include "setup_window/setup_window_controller.h"

namespace tavrin::testing {
namespace {

TEST_F(TakeTest, PracticeTakeLandsInTheSetupWindowThenTheNextGoesToTheFrontApplication) {
  build();
  auto* window = dynamic_cast<SetupWindowController*>(&assembly_->setup().ensureWindow());
  ASSERT_NE(window, nullptr) << "the composition root builds the real setup window";
  window->presentTryPage(true);
  ASSERT_TRUE(window->acceptsPractice());

  recordTake();
  reply(result("hello there"));
  run(0.5);
  EXPECT_EQ(window->views().tryField->stringValue(), "hello there");
  EXPECT_EQ(front_.text(), "");

  window->primary();  // Done
  EXPECT_FALSE(window->window().isVisible());
  EXPECT_FALSE(window->acceptsPractice());
  recordTake();
  reply(result("second take"));
  run(1.0);
  EXPECT_EQ(front_.text(), "second take");
  EXPECT_EQ(window->views().tryField->stringValue(), "hello there");
}

TEST_F(TakeTest, ShortcutChangeReachesTheSetupWindow) {
  build();
  auto* window = dynamic_cast<SetupWindowController*>(&assembly_->setup().ensureWindow());
  ASSERT_NE(window, nullptr);
  assembly_->setupShortcutChanged(ShortcutSpec::rightOption);
  EXPECT_EQ(window->shortcut(), ShortcutSpec::rightOption);
}

}  // namespace
}  // namespace tavrin::testing
