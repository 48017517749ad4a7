// The native branch against a simulated player: what a pause owns, when the
// ownership still holds, and when finishing resumes.
#include <gtest/gtest.h>

#include "media_test_support.h"
#include "platform/json.h"

namespace tavrin {
namespace {

using testing::FakePlayer;

TEST(NativeAdapterTest, PauseOwnsThePausedItemOfThatPlayerProcess) {
  FakePlayer player;
  auto adapter = player.adapter();
  std::optional<std::string> token = adapter->pause();
  ASSERT_TRUE(token);
  // The token is the paused state plus the process id. It records `playing` as false and the
  // position after the pause, which later checks compare with the live player.
  EXPECT_EQ(*token, "{\"id\":\"track-1\",\"pid\":4242,\"playing\":false,\"time\":30.5}");
  EXPECT_EQ(adapter->lastDecision(), "owned pause confirmed");
  EXPECT_FALSE(player.playing);
  EXPECT_EQ(player.calls.size(), 1u);
  // A pause names no item, so the id is empty and the time is a plain "0".
  EXPECT_EQ(player.calls[0], (std::vector<std::string>{"com.apple.Music", "pause", "", "0"}));
}

TEST(NativeAdapterTest, PauseDecisions) {
  struct Case {
    const char* name;
    std::function<void(FakePlayer&, MacMediaAdapter&)> arrange;
    std::string bundle;
    std::string decision;
    // Separates refusals made before the helper starts from outcomes that need its answer.
    bool helperCalled;
  };
  const Case cases[] = {
      {"nothing plays", [](FakePlayer& p, MacMediaAdapter&) { p.playing = false; }, FakePlayer::kBundle,
       "no playing item confirmed", true},
      {"vlc", [](FakePlayer&, MacMediaAdapter&) {}, "org.videolan.vlc",
       "use selected system media; native toggle disabled", false},
      {"closed", [](FakePlayer& p, MacMediaAdapter&) { p.executor.application(FakePlayer::kBundle).running = false; },
       FakePlayer::kBundle, "not running", false},
      {"denied",
       [](FakePlayer& p, MacMediaAdapter&) { p.executor.application(FakePlayer::kBundle).automation = -1743; },
       FakePlayer::kBundle, "skipped: Automation permission not granted", false},
      {"canceled", [](FakePlayer&, MacMediaAdapter& a) { a.setShouldPause([] { return false; }); },
       FakePlayer::kBundle, "skipped: canceled or already owned by system media", false},
      {"no pid", [](FakePlayer& p, MacMediaAdapter&) { p.executor.application(FakePlayer::kBundle).pid.reset(); },
       FakePlayer::kBundle, "skipped: session canceled", false},
      {"script error",
       [](FakePlayer& p, MacMediaAdapter&) {
         // Replaces the simulated player's own responder, so the helper runs but its script fails.
         p.executor.setRunResponder([](const std::string&) { return ScriptOutcome::failure({-1728, "No track."}); });
       },
       FakePlayer::kBundle, "Media control unavailable (-1728): No track.", true},
  };
  for (const auto& c : cases) {
    FakePlayer player;
    auto adapter = player.adapter(c.bundle);
    // The simulated player registers only its own bundle. Without this entry the application would
    // be absent, and the case would not show that a running one is refused.
    if (c.bundle == "org.videolan.vlc") player.executor.setApplication(c.bundle, {});
    // Runs after the adapter exists but before the pause, so a case can alter either of them.
    c.arrange(player, *adapter);
    EXPECT_FALSE(adapter->pause()) << c.name;
    EXPECT_EQ(adapter->lastDecision(), c.decision) << c.name;
    EXPECT_EQ(!player.calls.empty(), c.helperCalled) << c.name;
  }
}

TEST(NativeAdapterTest, APlayerRestartedDuringThePauseIsNotOwned) {
  FakePlayer player;
  auto adapter = player.adapter();
  // The process id changes while the pause script is running. The returned state looks like a good
  // pause, so only comparing the ids from before and after can reveal that another process
  // answered.
  player.executor.setRunResponder([&player](const std::string&) {
    player.setPID(5151);
    return testing::playerState(false, "track-1", 30.5);
  });
  EXPECT_FALSE(adapter->pause());
  EXPECT_EQ(adapter->lastDecision(), "no playing item confirmed");
}

TEST(NativeAdapterTest, StillOwnedOnlyWhileItemPositionAndProcessMatch) {
  struct Case {
    const char* name;
    std::function<void(FakePlayer&)> change;
    bool owned;
  };
  // Each case changes one thing after a real pause at 30.5. A move to 30.6 stays within the 0.15
  // second tolerance and a move to 30.7 does not, while the item, the paused state and the process
  // must match exactly.
  const Case cases[] = {
      {"untouched", [](FakePlayer&) {}, true},
      {"moved 0.1 s", [](FakePlayer& p) { p.time += 0.1; }, true},
      {"moved 0.2 s", [](FakePlayer& p) { p.time += 0.2; }, false},
      {"next track", [](FakePlayer& p) { p.id = "track-2"; }, false},
      {"playing again", [](FakePlayer& p) { p.playing = true; }, false},
      {"restarted", [](FakePlayer& p) { p.setPID(777); }, false},
      {"quit", [](FakePlayer& p) { p.executor.application(FakePlayer::kBundle).running = false; }, false},
  };
  for (const auto& c : cases) {
    // A fresh player for each case keeps one change from leaking into the next.
    FakePlayer player;
    auto adapter = player.adapter();
    std::optional<std::string> token = adapter->pause();
    ASSERT_TRUE(token) << c.name;
    c.change(player);
    EXPECT_EQ(adapter->stillOwned(*token), c.owned) << c.name;
  }
}

TEST(NativeAdapterTest, MalformedTokensAreNeverOwned) {
  FakePlayer player;
  auto adapter = player.adapter();
  // The player is really paused on the item that the tokens describe, so a refusal can come only
  // from the form of the token.
  ASSERT_TRUE(adapter->pause());
  // Each field must be present with the right type. The process id must be written as an integer:
  // 4242.0 is refused although it equals the live id.
  for (const std::string token : {"", "not json", "[1]", "{\"id\":\"track-1\",\"playing\":false,\"time\":30.5}",
                                  "{\"id\":\"track-1\",\"pid\":\"4242\",\"playing\":false,\"time\":30.5}",
                                  "{\"id\":\"track-1\",\"pid\":4242.5,\"playing\":false,\"time\":30.5}",
                                  "{\"id\":\"track-1\",\"pid\":4242.0,\"playing\":false,\"time\":30.5}",
                                  "{\"id\":\"track-1\",\"pid\":4242,\"playing\":false}",
                                  "{\"pid\":4242,\"playing\":false,\"time\":30.5}"}) {
    EXPECT_FALSE(adapter->stillOwned(token)) << token;
    player.resumeCommands = 0;
    // Resume is requested on purpose: a token that cannot be read must end as a release, without
    // any resume script being sent.
    adapter->finish(token, true);
    EXPECT_EQ(player.resumeCommands, 0) << token;
    EXPECT_EQ(adapter->lastDecision(), "ownership released without resume");
  }
  EXPECT_FALSE(player.playing);
}

TEST(NativeAdapterTest, FinishResumesOnlyWhatIsStillOwned) {
  FakePlayer player;
  auto adapter = player.adapter();
  std::optional<std::string> token = adapter->pause();
  ASSERT_TRUE(token);
  adapter->finish(*token, true);
  EXPECT_TRUE(player.playing);
  EXPECT_EQ(player.resumeCommands, 1);
  EXPECT_EQ(adapter->lastDecision(), "owned resume command sent");
  // The id travels in Base64 and the time as decimal text, so any characters in the id fit into
  // one plain argument.
  EXPECT_EQ(player.calls.back(), (std::vector<std::string>{"com.apple.Music", "resume", "dHJhY2stMQ==", "30.5"}));

  // The resume above set the player playing again, so this second pause has something to own.
  token = adapter->pause();
  ASSERT_TRUE(token);
  player.id = "track-2";
  adapter->finish(*token, true);
  EXPECT_FALSE(player.playing);
  // The count stays at 1 because the adapter notices the other track itself and sends no resume
  // script.
  EXPECT_EQ(player.resumeCommands, 1);
  EXPECT_EQ(adapter->lastDecision(), "ownership released without resume");

  // The release left the player paused, and a paused player gives no token, so it has to be
  // started by hand first.
  player.playing = true;
  token = adapter->pause();
  ASSERT_TRUE(token);
  // The pause is still fully owned here; passing false alone is enough to keep the player paused.
  adapter->finish(*token, false);
  EXPECT_FALSE(player.playing);
  EXPECT_EQ(player.resumeCommands, 1);
  EXPECT_EQ(adapter->lastDecision(), "ownership released without resume");
}

TEST(NativeAdapterTest, SnapshotTextAndRefusedRequests) {
  FakePlayer player;
  auto adapter = player.adapter();
  // A snapshot leaves out the process id, and unlike a token it may describe a player that is
  // playing.
  EXPECT_EQ(adapter->snapshot(), "{\"id\":\"track-1\",\"playing\":true,\"time\":30.5}");
  // A state without an item id cannot be matched later, so it gives no snapshot.
  player.id.clear();
  EXPECT_FALSE(adapter->snapshot());

  // Taken after the two snapshots, which used the helper themselves, so the final comparison
  // covers just the three refused requests.
  const std::size_t calls = player.calls.size();
  // A time that is not a number cannot be compared with a position, and a resume without an id
  // could not name its item. Both are rejected before the helper starts.
  EXPECT_FALSE(adapter->executeNative("pause", "", std::nan("")));
  EXPECT_EQ(adapter->error(), "Native media request rejected");
  EXPECT_FALSE(adapter->executeNative("resume", "", 1));
  EXPECT_EQ(adapter->error(), "Native media request rejected");
  // Permission is checked for each request, so a refusal that arrives later takes effect at once
  // and has its own error text.
  player.executor.application(FakePlayer::kBundle).automation = -1744;
  EXPECT_FALSE(adapter->executeNative("snapshot", "", 0));
  EXPECT_EQ(adapter->error(), "Native media unavailable or Automation permission not granted");
  EXPECT_EQ(player.calls.size(), calls);
}

}  // namespace
}  // namespace tavrin
