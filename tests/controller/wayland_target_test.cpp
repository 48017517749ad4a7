// The target of a take on a Wayland session, on the application's road: with
// a native window focused X names no front application. That is no refusal:
// the target is what the session tells, else unknown; an unknown target's
// paste skips the focus checks and is sure only when the target asks for the
// text (the witness), else it ends as an honest "Copied". On X11 nothing in
// front is still "Click where you want to type first".
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "controller/take_fixture.h"

namespace tavrin::testing {
namespace {

// A clipboard whose paste requests the test makes, as the focused window would.
class AskingBoard final : public platform::PasteboardBackend {
 public:
  std::optional<std::vector<platform::PasteboardItem>> foreignItems() override { return std::nullopt; }
  bool publish(const std::vector<platform::PasteboardItem>&) override { return true; }
  int foreignChanges() override { return 0; }
  bool witnessesPastes() const override { return true; }
  void expectPaste(std::function<void()> requested) override { expected_ = std::move(requested); }
  void stopExpectingPaste() override { expected_ = nullptr; }
  void request() {
    auto requested = std::exchange(expected_, nullptr);
    if (requested) requested();
  }

 private:
  std::function<void()> expected_;
};

class WaylandTargetTest : public TakeTest {
 protected:
  ~WaylandTargetTest() override { platform::Pasteboard::general().setBackend(nullptr); }

  std::string logText() {
    std::string text;
    for (const auto& line : logLines()) text += line + "\n";
    return text;
  }
};

TEST_F(WaylandTargetTest, NothingNamingTheFrontWindowIsAnUnknownTargetOnWaylandOnly) {
  enum class Witness { none, asks, neverAsks };
  struct Case {
    const char* name;
    DisplaySession session;
    bool sessionTells;
    Witness witness;
    bool starts;
    const char* target;     // in "recording start"
    const char* headline;   // after the paste (or the refusal)
    bool clipboardBack;     // the user's clipboard is back after the restore
  };
  const Case cases[] = {
      {"X11: nothing in front", DisplaySession::x11, false, Witness::none, false, "", "Click where you want to type first",
       true},
      {"Wayland: unknown target asks for the text", DisplaySession::wayland, false, Witness::asks, true,
       "target=unknown", "Typed", true},
      {"Wayland: unknown target never asks", DisplaySession::wayland, false, Witness::neverAsks, true,
       "target=unknown", "Copied", false},
      {"Wayland: unknown target, no witness", DisplaySession::wayland, false, Witness::none, true, "target=unknown",
       "Copied", false},
      {"Wayland: the session names the front application", DisplaySession::wayland, true, Witness::asks, true,
       "target=com.example.notes", "Typed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskingBoard asking;
    platform::Pasteboard::general().setBackend(c.witness == Witness::none ? nullptr : &asking);
    displaySession_ = c.session;
    // The last case's assembly took its worker folder with it.
    std::filesystem::create_directories(home_ / "worker");
    build();
    if (c.sessionTells) {
      dictation().services.target.sessionFront = [this] { return std::optional(front_.running()); };
    }
    platform::StandInDesktop::shared().clearFront();
    platform::Pasteboard::general().setString("kept before");
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    EXPECT_EQ(dictation().recording(), c.starts);
    if (!c.starts) {
      EXPECT_EQ(dictation().statusLine.headline, c.headline);
      assembly_.reset();
      continue;
    }
    const auto started = linesWith("recording start");
    ASSERT_FALSE(started.empty());
    EXPECT_NE(started.back().find(c.target), std::string::npos) << started.back();
    EXPECT_EQ(logText().find("Click where"), std::string::npos);
    const std::size_t sentBefore = linesWith("result=sent").size();
    run(1.0);
    dictation().toggle();
    reply(result("hello there"));
    ASSERT_EQ(platform::Pasteboard::general().stringForType().value_or(""), "hello there") << "the paste went\n" << logText();
    ASSERT_EQ(linesWith("result=sent").size(), sentBefore + 1) << logText();
    if (c.witness == Witness::asks) asking.request();
    run(PasteConfirmation::witnessWindow + 0.1);
    EXPECT_EQ(dictation().statusLine.headline, c.headline);
    run(PasteConfirmation::restoreDelay + 0.2);
    EXPECT_EQ(platform::Pasteboard::general().stringForType().value_or(""),
              c.clipboardBack ? "kept before" : "hello there");
    assembly_.reset();
    platform::Pasteboard::general().setBackend(nullptr);
  }
}

// Where the desktop's binding of `tavrin --toggle` is the dictation key, the
// status line names that binding, when ready and while recording; with none
// read it names the shortcut.
TEST_F(WaylandTargetTest, TheStatusLineNamesTheDesktopsBindingOfTheToggle) {
  struct Case {
    const char* name;
    std::optional<std::string> binding;
  };
  const Case cases[] = {{"a binding read", "Press Super+D"}, {"none read", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    displaySession_ = DisplaySession::wayland;
    std::filesystem::create_directories(home_ / "worker");
    build();
    dictation().services.shortcuts.desktopKeyPhrase = [&c] { return c.binding; };
    const std::string phrase = c.binding.value_or(dictation().primaryShortcut().tapPhrase());
    EXPECT_EQ(dictation().readyHint(), phrase + " to dictate");
    platform::StandInDesktop::shared().clearFront();
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    ASSERT_TRUE(dictation().recording());
    EXPECT_EQ(dictation().statusLine.hint.rfind(phrase + " to stop and type", 0), 0U) << dictation().statusLine.hint;
    run(1.5);
    EXPECT_EQ(dictation().statusLine.hint.rfind(phrase + " to stop and type", 0), 0U) << dictation().statusLine.hint;
    assembly_.reset();
  }
}

}  // namespace
}  // namespace tavrin::testing
