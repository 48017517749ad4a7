// The support prompt as a person meets it on an X desktop: a titled window
// that looks as the renderer draws it, whose buttons answer real clicks and
// whose Done answers Escape.
#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "platform_x11/x_window_fixture.h"
#include "support/support_prompt_window_controller.h"

namespace tavrin {
namespace {

using Action = SupportPromptPolicy::Action;

class SupportPromptWindowTest : public testing::XWindowFixture {
 protected:
  // The callback appends to this fixture's answers_, so a prompt must not outlive the fixture. The
  // caller owns the returned controller and keeps it in scope while it clicks, since the buttons
  // are reached through it.
  std::unique_ptr<SupportPromptWindowController> showPrompt() {
    auto prompt = std::make_unique<SupportPromptWindowController>([this](Action a) { answers_.push_back(a); });
    prompt->window().center();
    prompt->window().makeKeyAndOrderFront();
    return prompt;
  }
  // Shared by the prompts a test opens. It has to be cleared before the next prompt, or pumpUntil
  // would return at once on an old answer.
  std::vector<Action> answers_;
};

TEST_F(SupportPromptWindowTest, ItLooksAsDrawnAndEachButtonAnswersARealClick) {
  struct Case {
    const char* name;
    // Looks the button up on the given prompt, because each round builds a new one.
    std::function<platform::View&(SupportPromptWindowController&)> control;
    Action expected;
  };
  const std::vector<Case> cases = {
      {"support", [](SupportPromptWindowController& p) -> platform::View& { return *p.supportButton(); },
       Action::support},
      {"done", [](SupportPromptWindowController& p) -> platform::View& { return *p.doneButton(); }, Action::done},
      {"never", [](SupportPromptWindowController& p) -> platform::View& { return *p.neverButton(); }, Action::never},
  };
  // One comparison is enough, as later rounds open the same prompt again. It is made before the
  // first click.
  bool photographed = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers_.clear();
    auto prompt = showPrompt();
    platform::x11::XWindowHost* host = shown(prompt->window());
    ASSERT_NE(host, nullptr);
    pump(0.2);
    if (!photographed) {
      photographed = true;
      platform::Bitmap shot = screenshot(host->id());
      platform::Bitmap drawn = platform::renderView(*prompt->window().frameView(), server_->layout().scale);
      // Both pictures are written before the check, so they are there to look at when it fails.
      platform::writePNG(shot, (outputFolder() / "support-prompt-x-server.png").string());
      platform::writePNG(drawn, (outputFolder() / "support-prompt-renderer.png").string());
      auto difference = testing::compare(shot, drawn, 8);
      EXPECT_LT(difference.shareOff, 0.005) << "largest difference " << difference.largest;
    }
    click(c.control(*prompt));
    ASSERT_TRUE(pumpUntil([&] { return !answers_.empty(); }));
    // Compares the whole list, so a second answer recorded by then fails as well as a wrong one.
    EXPECT_EQ(answers_, std::vector<Action>{c.expected});
  }
}

TEST_F(SupportPromptWindowTest, EscapeIsDoneAndTheWindowManagersCloseCountsAsDone) {
  auto prompt = showPrompt();
  ASSERT_TRUE(shown(prompt->window()));
  pump(0.2);
  key(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<Action>{Action::done});

  // The close button of a window manager sends WM_DELETE_WINDOW.
  answers_.clear();
  auto again = showPrompt();
  platform::x11::XWindowHost* host = shown(again->window());
  ASSERT_NE(host, nullptr);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = host->id();
  message.xclient.message_type = person_->atom("WM_PROTOCOLS");
  // Format 32 makes the data be read as longs, which is why the atom goes into data.l.
  message.xclient.format = 32;
  message.xclient.data.l[0] = long(person_->atom("WM_DELETE_WINDOW"));
  // An empty event mask sends the event to the client that created the window, whatever events it
  // selected.
  XSendEvent(person_->get(), host->id(), False, NoEventMask, &message);
  // XSendEvent leaves the request in Xlib's buffer; this flushes it and waits until the server has
  // handled it.
  XSync(person_->get(), False);
  ASSERT_TRUE(pumpUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<Action>{Action::done});
  EXPECT_FALSE(again->window().isVisible());
}

}  // namespace
}  // namespace tavrin
