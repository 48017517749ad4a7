#include "platform/dbus/global_shortcuts_portal.h"

#include <gtest/gtest.h>

#include "private_bus.h"
#include "stand_in_shortcuts_portal.h"

namespace tavrin::platform::dbus {
namespace {

using Answer = StandInShortcutsPortal::Answer;
using State = GlobalShortcutsPortal::State;

struct KeySeen {
  std::string id;
  GlobalShortcutsPortal::Key key;
  bool operator==(const KeySeen&) const = default;
};

class GlobalShortcutsPortalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.address().empty()); }

  std::unique_ptr<GlobalShortcutsPortal> start() {
    GlobalShortcutsPortal::Handlers handlers;
    handlers.onKey = [this](const std::string& id, GlobalShortcutsPortal::Key key) { keys_.push_back({id, key}); };
    handlers.onChange = [this] { ++changes_; };
    auto started = GlobalShortcutsPortal::start(
        bus_.address(), "tavrin", {{"backup-space", "Start or stop dictation", "CTRL+ALT+space"}}, std::move(handlers));
    EXPECT_TRUE(started) << started.error().message;
    return started ? std::move(*started) : nullptr;
  }

  bool settled(const GlobalShortcutsPortal& portal) {
    return loop_.runUntil([&] { return portal.state() != State::asking; }, 5);
  }

  RunLoop loop_;
  MainRunLoopOverride override_{loop_};
  PrivateBus bus_;
  std::vector<KeySeen> keys_;
  int changes_ = 0;
};

// Bound through request objects on the path the token names, or on the one
// an older front end names instead: the desktop's trigger is known and its
// presses and releases of our shortcut arrive.
TEST_F(GlobalShortcutsPortalTest, TheChordIsBoundAndItsPressesArrive) {
  for (const Answer answer : {Answer::binds, Answer::otherRequestPath}) {
    SCOPED_TRACE(answer == Answer::binds ? "request on the token's path" : "request elsewhere");
    keys_.clear();
    StandInShortcutsPortal desktop(bus_.address(), answer, "Ctrl+Alt+Space");
    auto portal = start();
    ASSERT_TRUE(portal);
    ASSERT_TRUE(settled(*portal));
    ASSERT_EQ(portal->state(), State::bound) << portal->problem();
    EXPECT_EQ(portal->version(), 1u);
    EXPECT_EQ(portal->trigger("backup-space"), "Ctrl+Alt+Space");
    EXPECT_EQ(portal->trigger("another"), std::nullopt);
    EXPECT_EQ(desktop.bound(), (std::vector<StandInShortcutsPortal::Asked>{{"backup-space", "CTRL+ALT+space"}}));
    // Desktops that read the shortcuts when the session is made get them there too.
    EXPECT_EQ(desktop.offeredAtSession(), std::vector<std::string>{"backup-space"});
    EXPECT_EQ(desktop.registeredAs(), "tavrin") << "named before the first portal call";

    ASSERT_TRUE(desktop.press("backup-space"));
    ASSERT_TRUE(loop_.runUntil([&] { return keys_.size() == 2; }, 5));
    EXPECT_EQ(keys_, (std::vector<KeySeen>{{"backup-space", GlobalShortcutsPortal::Key::pressed},
                                          {"backup-space", GlobalShortcutsPortal::Key::released}}));
    portal.reset();
    EXPECT_TRUE(loop_.runUntil([&] { return desktop.closed() == 1; }, 5)) << "the session is closed with us";
  }
}

// A person who reassigns the shortcut in the desktop's settings: the new trigger is shown.
TEST_F(GlobalShortcutsPortalTest, AReassignedTriggerIsFollowed) {
  StandInShortcutsPortal desktop(bus_.address(), Answer::binds, "");
  auto portal = start();
  ASSERT_TRUE(portal && settled(*portal));
  EXPECT_EQ(portal->trigger("backup-space"), "") << "a taken chord gets no trigger";
  const int before = changes_;
  desktop.reassign("backup-space", "Meta+F9");
  ASSERT_TRUE(loop_.runUntil([&] { return portal->trigger("backup-space") == "Meta+F9"; }, 5));
  EXPECT_GT(changes_, before);
}

// Every refusal leaves the portal unavailable with its reason; no key ever
// comes from it, even a signal for the session it made.
TEST_F(GlobalShortcutsPortalTest, ARefusingOrMissingPortalIsUnavailable) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: no portal on the bus
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"no portal", std::nullopt, "no global shortcuts"},
      {"no interface", Answer::noInterface, "no global shortcuts"},
      {"session error", Answer::sessionError, "CreateSession: org.freedesktop.portal.Error.Failed"},
      {"session refused", Answer::sessionRefused, "made no shortcuts session (response 2)"},
      {"binding cancelled", Answer::bindCancelled, "did not bind the shortcuts (response 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keys_.clear();
    changes_ = 0;
    std::optional<StandInShortcutsPortal> desktop;
    if (c.answer) desktop.emplace(bus_.address(), *c.answer);
    auto portal = start();
    ASSERT_TRUE(portal && settled(*portal));
    EXPECT_EQ(portal->state(), State::unavailable);
    EXPECT_NE(portal->problem().find(c.problem), std::string::npos) << portal->problem();
    EXPECT_EQ(portal->trigger("backup-space"), std::nullopt);
    EXPECT_EQ(changes_, 1);
    if (desktop && desktop->press("backup-space")) loop_.runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(keys_.empty());
  }
}

}  // namespace
}  // namespace tavrin::platform::dbus
