// The RemoteDesktop portal's keyboard against the project's stand-in portal
// (tools/portal-stand-in) on a private session bus, counting the keys instead
// of forwarding them: the session's requests and their answers, the consent
// kept through the restore token where the portal's version has one, and no
// key at all where the portal is missing or the person declines.
#include "platform/dbus/remote_desktop_portal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "private_bus.h"
#include "support/ends_with_test.h"
#include "support/temp_dir.h"

namespace tavrin::platform::dbus {
namespace {

using PortalState = RemoteDesktopPortal::State;

class RemoteDesktopPortalTest : public ::testing::Test {
 protected:
  ~RemoteDesktopPortalTest() override { stopStandIn(); }

  // The stand-in portal at `version`, answering the person's consent with
  // `answer`, refusing the presses of `refusedKey` when one is given.
  void startStandIn(int version, const char* answer, const char* refusedKey = nullptr) {
    stopStandIn();
    const std::string script =
        std::string(std::getenv("TAVRIN_SOURCE_DIR")) + "/tools/portal-stand-in/remote_desktop_portal.py";
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=" + bus_.address();
    const pid_t test = ::getpid();
    standIn_ = ::fork();
    if (standIn_ == 0) {
      testing::endWithTest(test);
      ::putenv(const_cast<char*>(address.c_str()));
      const std::string versionText = std::to_string(version);
      const std::string state = (dir_.path() / "state").string();
      const std::string logFile = log().string();
      std::vector<const char*> args = {"python3",  script.c_str(),   "--no-mutter", "--version", versionText.c_str(),
                                       "--answer", answer,           "--log",       logFile.c_str(), "--state",
                                       state.c_str()};
      if (refusedKey) {
        args.push_back("--refuse-key");
        args.push_back(refusedKey);
      }
      args.push_back(nullptr);
      ::execv("/usr/bin/python3", const_cast<char* const*>(args.data()));
      ::_exit(127);
    }
    ASSERT_TRUE(loop_.runUntil([&] { return lines().find("ready") != std::string::npos; }, 10));
  }

  void stopStandIn() {
    if (standIn_ <= 0) return;
    ::kill(standIn_, SIGTERM);
    ::waitpid(standIn_, nullptr, 0);
    standIn_ = -1;
  }

  // The portal's keyboard given back `token`, once it stopped asking.
  std::unique_ptr<RemoteDesktopPortal> lend(const std::string& token) {
    RemoteDesktopPortal::Hooks hooks;
    hooks.tokenChanged = [this](const std::string& given) { given_ = given; };
    hooks.stateChanged = [this](PortalState state, RemoteDesktopPortal::Refusal, const std::string& why) {
      states_.push_back(state);
      why_ = why;
    };
    auto started = RemoteDesktopPortal::start(bus_.address(), token, std::move(hooks));
    EXPECT_TRUE(started);
    if (!started) return nullptr;
    auto portal = std::move(*started);
    EXPECT_TRUE(loop_.runUntil([&] { return portal->state() != PortalState::asking; }, 10));
    return portal;
  }

  std::filesystem::path log() const { return dir_.path() / "portal.log"; }
  std::string lines() const {
    std::ifstream file(log());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static int count(const std::string& text, const std::string& line) {
    int found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
    return found;
  }

  RunLoop loop_;
  MainRunLoopOverride override_{loop_};
  PrivateBus bus_;
  testing::TempDir dir_;
  pid_t standIn_ = -1;
  std::string given_;
  std::vector<PortalState> states_;
  std::string why_;
};

TEST_F(RemoteDesktopPortalTest, TheChordIsPressedInOrderAndReleasedInReverseAfterALoneShift) {
  startStandIn(2, "grant");
  auto portal = lend({});
  ASSERT_TRUE(portal && portal->ready()) << why_;
  EXPECT_EQ(portal->version(), 2U);
  ASSERT_TRUE(portal->typeChord({0xffe3, 0xffe1, 0x76}));
  ASSERT_TRUE(loop_.runUntil([&] { return count(lines(), "key ") == 8; }, 5)) << lines();
  const std::string text = lines();
  const auto keys = text.substr(text.find("key "));
  EXPECT_EQ(keys,
            "key 0xffe1 1\nkey 0xffe1 0\n"
            "key 0xffe3 1\nkey 0xffe1 1\nkey 0x76 1\nkey 0x76 0\nkey 0xffe1 0\nkey 0xffe3 0\n");
  // Ending the keyboard ends the desktop's session.
  portal.reset();
  EXPECT_TRUE(loop_.runUntil([&] { return lines().find("closed") != std::string::npos; }, 5));
}

// The stand-in, as the desktop's portal, reorders calls sent before the
// earlier ones were answered: the keys arrive in order only when each waits.
TEST_F(RemoteDesktopPortalTest, AChordThatFailsPartWayReleasesEveryKeyItPressed) {
  struct Case {
    const char* refused;
    const char* keys;  // what reached the desktop after the lone Shift
  };
  const Case cases[] = {
      {"0x76", "key 0xffe3 1\nrefused 0x76\nkey 0x76 0\nkey 0xffe3 0\n"},
      {"0xffe3", "refused 0xffe3\nkey 0xffe3 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    std::filesystem::remove(log());
    startStandIn(2, "grant", c.refused);
    auto portal = lend({});
    ASSERT_TRUE(portal && portal->ready()) << why_;
    EXPECT_FALSE(portal->typeChord({0xffe3, 0x76}));
    const std::string text = lines();
    const auto lone = text.find("key 0xffe1 0\n");
    ASSERT_NE(lone, std::string::npos) << text;
    EXPECT_EQ(text.substr(lone + std::string("key 0xffe1 0\n").size()), c.keys);
    // The keyboard stays lent: the next chord is typed whole.
    std::filesystem::remove(log());
    EXPECT_TRUE(portal->typeChord({0xffe1, 0xff63}));
    EXPECT_EQ(lines(), "key 0xffe1 1\nkey 0xff63 1\nkey 0xff63 0\nkey 0xffe1 0\n");
  }
}

TEST_F(RemoteDesktopPortalTest, TheConsentIsAskedOnceWhereThePortalKeepsIt) {
  struct Case {
    const char* name;
    int version;
    enum class Token { none, handedOut, unknown } token;
    bool asked;         // the person was asked on the second start
    bool restored;      // the token stood for the consent
    bool newToken;      // a token came back to keep (each is good once)
  };
  using T = Case::Token;
  const Case cases[] = {
      {"version 2, the token handed out before", 2, T::handedOut, false, true, true},
      {"version 2, a token the portal never gave", 2, T::unknown, true, false, true},
      {"version 2, no token kept", 2, T::none, true, false, true},
      {"version 1 keeps nothing", 1, T::handedOut, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log());
    std::filesystem::remove(dir_.path() / "state");
    startStandIn(c.version, "grant");
    given_.clear();
    auto first = lend({});
    ASSERT_TRUE(first && first->ready()) << why_;
    EXPECT_EQ(!given_.empty(), c.version >= 2);
    const std::string handedOut = c.version >= 2 ? given_ : "an-old-token";
    first.reset();
    ASSERT_TRUE(loop_.runUntil([&] { return lines().find("closed") != std::string::npos; }, 5));
    std::filesystem::remove(log());
    given_.clear();
    const std::string token = c.token == T::handedOut ? handedOut : c.token == T::unknown ? "made-up" : "";
    auto second = lend(token);
    ASSERT_TRUE(second && second->ready()) << why_;
    const std::string text = lines();
    EXPECT_EQ(count(text, "asked granted"), c.asked ? 1 : 0) << text;
    EXPECT_EQ(count(text, "restored"), c.restored ? 1 : 0) << text;
    EXPECT_EQ(!given_.empty(), c.newToken);
  }
}

TEST_F(RemoteDesktopPortalTest, WithoutConsentOrWithoutAPortalNothingIsTyped) {
  using Refusal = RemoteDesktopPortal::Refusal;
  struct Case {
    const char* name;
    const char* answer;  // none: no portal on the bus
    Refusal refusal;
    const char* why;
  };
  const Case cases[] = {{"the person declines", "decline", Refusal::declined, "declined"},
                        {"the dialog ends without an answer", "close", Refusal::unanswered, "without an answer"},
                        {"no portal on the bus", nullptr, Refusal::unavailable, "no remote desktop portal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log());
    states_.clear();
    if (c.answer) {
      startStandIn(2, c.answer);
    } else {
      stopStandIn();
    }
    auto portal = lend({});
    ASSERT_TRUE(portal);
    EXPECT_EQ(portal->state(), PortalState::refused);
    EXPECT_EQ(portal->refusal(), c.refusal);
    EXPECT_EQ(states_, std::vector<PortalState>{PortalState::refused});
    EXPECT_NE(why_.find(c.why), std::string::npos) << why_;
    EXPECT_FALSE(portal->typeChord({0xffe1, 0xff63}));
    EXPECT_EQ(count(lines(), "key "), 0) << lines();
  }
}

}  // namespace
}  // namespace tavrin::platform::dbus
