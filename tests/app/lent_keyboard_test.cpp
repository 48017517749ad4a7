// The desktop's keyboard for the paste chord and the person's consent to it,
// against the project's stand-in RemoteDesktop portal on a private bus: each
// way the desktop answers is the consent the windows show, the follower
// hears every change, and a restore token kept from an earlier consent is
// forgotten when the person refuses (or the desktop ends the session) but
// kept when there is no portal to ask, which was no one's answer.
#if defined(TAVRIN_HAVE_SDBUS)

#include "app/lent_keyboard.h"

#include <gtest/gtest.h>

#include "platform/run_loop.h"
#include "platform_dbus/private_bus.h"
#include "platform_dbus/stand_in_remote_desktop.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

using State = TypingConsent::State;

TEST(LentKeyboardTest, EachAnswerIsTheConsentShownAndOnlyTheDesktopsNoForgetsTheKeptToken) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // empty: no portal on the bus
    bool endedByDesktop;               // the desktop ends the granted session
    std::vector<State> heard;          // after the first "asking"
    enum class Token { fresh, forgotten, kept } token;
  };
  using T = Case::Token;
  const Case cases[] = {
      {"allowed", {"grant"}, false, {State::allowed}, T::fresh},
      {"declined", {"decline"}, false, {State::declined}, T::forgotten},
      {"the dialog closed unanswered", {"close"}, false, {State::unanswered}, T::forgotten},
      {"allowed, then ended by the desktop", {"grant"}, true, {State::allowed, State::ended}, T::forgotten},
      {"no portal", {}, false, {State::unavailable}, T::kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RunLoop loop;
    platform::MainRunLoopOverride useLoop(loop);
    platform::dbus::PrivateBus bus;
    TempDir home;
    std::unique_ptr<StandInRemoteDesktop> standIn;
    if (!c.answers.empty()) {
      standIn = std::make_unique<StandInRemoteDesktop>(bus.address(), home.path(), c.answers);
      ASSERT_TRUE(loop.runUntil([&] { return standIn->ready(); }, 10));
    }
    const auto tokenFile = home / "data/remote-desktop-restore-token";
    writeFile(tokenFile, "an-old-token\n");

    auto keyboard = LentKeyboard::start(bus.address(), tokenFile);
    std::vector<State> heard;
    keyboard->follow([&heard](const TypingConsent& consent) { heard.push_back(consent.state); });
    const auto last = c.heard.back();
    ASSERT_TRUE(loop.runUntil([&] { return keyboard->consent().state == c.heard.front(); }, 10))
        << TypingConsent::nameOf(keyboard->consent().state) << ": " << keyboard->consent().why;
    if (c.endedByDesktop) {
      standIn->endSessions();
      ASSERT_TRUE(loop.runUntil([&] { return keyboard->consent().state == last; }, 10));
    }
    // The portal of a missing desktop answers at once: nothing was asked.
    std::vector<State> expected = {State::asking};
    if (c.answers.empty() && heard.front() != State::asking) expected.clear();
    expected.insert(expected.end(), c.heard.begin(), c.heard.end());
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(keyboard->ready(), last == State::allowed);
    EXPECT_EQ(keyboard->typeChord({0xffe1, 0xff63}), last == State::allowed);
    const std::string token = readFile(tokenFile);
    switch (c.token) {
      case T::fresh: EXPECT_NE(token.find("stand-in-token-"), std::string::npos) << token; break;
      case T::forgotten: EXPECT_FALSE(std::filesystem::exists(tokenFile)) << token; break;
      case T::kept: EXPECT_EQ(token, "an-old-token\n"); break;
    }
    keyboard->follow(nullptr);
  }
}

}  // namespace
}  // namespace tavrin::testing

#endif
