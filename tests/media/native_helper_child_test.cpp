// The native helper's request validation and its child side: the reply line and
// exit status for every kind of request, over a scripted player.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "media/base64.h"
#include "media/mac_media_adapter.h"
#include "media/media_scripts.h"
#include "media/native_media_helper.h"
#include "media/native_media_request.h"
#include "media/system_script_executor.h"
#include "media_test_support.h"

namespace tavrin {
namespace {

using Args = std::vector<std::string>;

// A row is one whole argument vector: bundle, operation, Base64 id, time. The time rows fix the
// range as 0 to 1e12 inclusive: "1e12" passes, while half a second above it or below zero fails.
// The text must be a number from first to last byte, so a leading space, a leading NUL and an
// empty string are refused too.
TEST(NativeMediaRequestTest, ValidationTable) {
  // The id limit is 4096 bytes after decoding. Base64 turns each started group of 3 bytes into 4
  // characters, so 4096 and 4097 bytes both need 1366 groups and give 5464 characters. The encoded
  // length cannot tell these two ids apart; only a check on the decoded bytes can.
  const std::string id4096 = Base64::encode(std::string(4096, 'a'));
  const std::string id4097 = Base64::encode(std::string(4097, 'a'));
  ASSERT_EQ(id4096.size(), 5464u);
  struct Case {
    Args arguments;
    bool valid;
  };
  const Case cases[] = {
      {{"com.apple.Music", "pause", "", "0"}, true},
      {{"com.apple.Music", "resume", "dHJhY2stMQ==", "10"}, true},
      {{"com.spotify.client", "snapshot", "", "1e12"}, true},
      {{"com.apple.Music", "snapshot", id4096, "0"}, true},
      {{"com.apple.Music", "snapshot", id4097, "0"}, false},
      {{"com.apple.Music", "snapshot", std::string(5504, 'A'), "0"}, false},  // too long before decoding
      {{"com.google.Chrome", "pause", "", "0"}, false},
      {{"org.videolan.vlc", "pause", "", "0"}, false},
      {{"com.apple.Music", "do shell script", "", "0"}, false},
      {{"com.apple.Music", "pause", "", "nan"}, false},
      {{"com.apple.Music", "pause", "", "inf"}, false},
      {{"com.apple.Music", "pause", "%%%", "0"}, false},
      {{"com.apple.Music", "pause", "", "-0.5"}, false},
      {{"com.apple.Music", "pause", "", "1000000000000.5"}, false},
      {{"com.apple.Music", "pause", "", " 1"}, false},
      {{"com.apple.Music", "pause", "", std::string("\0" "1", 2)}, false},
      {{"com.apple.Music", "pause", "", ""}, false},
      {{"com.apple.Music", "resume", "", "10"}, false},  // resume needs an id
      {{"com.apple.Music", "pause", Base64::encode("\xff\xfe"), "0"}, false},  // not UTF-8
      {{"com.apple.Music", "pause", ""}, false},
      {{"com.apple.Music", "pause", "", "0", "extra"}, false},
      {{}, false},
  };
  // The failure text cuts each argument to 40 characters, or the long ids would flood the output.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a.substr(0, 40) + "]";
    EXPECT_EQ(NativeMediaRequest::validate(c.arguments).has_value(), c.valid) << shown;
  }
  // The id arrives encoded and is kept decoded, so code after validation never sees Base64.
  auto request = NativeMediaRequest::validate({"com.apple.Music", "resume", "dHJhY2stMQ==", "10"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, "track-1");
  EXPECT_EQ(request->time, 10.0);
  // The way back: arguments() encodes the id again and writes 9.85 with no rounding tail. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((NativeMediaRequest{"com.apple.Music", "resume", "track-1", 9.85}.arguments()),
            (Args{"com.apple.Music", "resume", "dHJhY2stMQ==", "9.85"}));
}

// The line holds everything written to the stream, including the final newline, so stray output
// makes a comparison fail.
struct ChildRun {
  int status;
  std::string line;
};

ChildRun runChild(ScriptExecutor& executor, const Args& arguments) {
  std::ostringstream out;
  int status = NativeMediaHelper(executor).run(arguments, out);
  return {status, out.str()};
}

// The steps share one executor and build on each other: no application at first, then one that
// denies automation, then one that runs scripts. Moving a step changes what the later ones see.
TEST(NativeMediaHelperTest, RepliesAndExitStatuses) {
  ScriptedScriptExecutor executor;
  const Args snapshot = {"com.apple.Music", "snapshot", "", "0"};

  EXPECT_EQ(runChild(executor, {"com.google.Chrome", "pause", "", "0"}).line,
            "{\"error\":\"Rejected native media helper request\"}\n");
  EXPECT_EQ(runChild(executor, {}).status, 2);

  // No application has been set yet, so the request is valid but finds no player. That gives
  // status 3, apart from the 2 of a rejected request.
  ChildRun absent = runChild(executor, snapshot);
  EXPECT_EQ(absent.status, 3);
  EXPECT_EQ(absent.line, "{\"error\":\"Native player is not running\",\"errorCode\":-600}\n");

  executor.setApplication("com.apple.Music", {.automation = -1743});
  ChildRun denied = runChild(executor, snapshot);
  EXPECT_EQ(denied.status, 3);
  EXPECT_EQ(denied.line, "{\"error\":\"Automation permission not granted\",\"errorCode\":-1743}\n");
  // None of the requests so far, whether rejected, without a player or denied, may have reached a
  // script.
  EXPECT_TRUE(executor.ranSources().empty());

  // Default settings replace the denial, so scripts can run from here on.
  executor.setApplication("com.apple.Music", {});
  executor.setRunResponder([](const std::string&) { return testing::playerState(true, "p/1", 3.25); });
  ChildRun ran = runChild(executor, snapshot);
  EXPECT_EQ(ran.status, 0);
  // The comparison is exact: keys come in alphabetical order and the slash of "p/1" is written as
  // "\/". "microphoneOpened" appears once a script has run; the refusals above lack it.
  EXPECT_EQ(ran.line,
            "{\"error\":\"\",\"microphoneOpened\":false,\"state\":{\"id\":\"p\\/1\",\"playing\":true,\"time\":3.25}}\n");

  // A script that runs and fails gives status 1, and its code shows up both in the message and as
  // "errorCode".
  executor.setRunResponder([](const std::string&) { return ScriptOutcome::failure({-1712, "AppleEvent timed out."}); });
  ChildRun failed = runChild(executor, {"com.apple.Music", "pause", "", "0"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.line,
            "{\"error\":\"Media control unavailable (-1712): AppleEvent timed out.\",\"errorCode\":-1712,"
            "\"microphoneOpened\":false}\n");

  // A result that is not a full state gives no "state".
  executor.setRunResponder([](const std::string&) {
    return ScriptOutcome::success(AppleEventDescriptor::list({AppleEventDescriptor::boolean(false)}));
  });
  EXPECT_EQ(runChild(executor, snapshot).line, "{\"error\":\"\",\"microphoneOpened\":false}\n");
}

TEST(NativeMediaHelperTest, RunsOnlyTheFixedBodyOfEachOperation) {
  ScriptedScriptExecutor executor;
  executor.setApplication("com.spotify.client", {});
  runChild(executor, {"com.spotify.client", "snapshot", "", "0"});
  runChild(executor, {"com.spotify.client", "pause", "", "0"});
  runChild(executor, {"com.spotify.client", "resume", Base64::encode("spotify:track:9"), "42.5"});
  const std::string bundle = "com.spotify.client";
  // The whole list is compared, so an extra, missing or reordered script fails. The resume entry
  // also shows that the id was decoded and "42.5" parsed before the script was built.
  EXPECT_EQ(executor.ranSources(),
            (Args{MediaScripts::scriptSource(bundle, MediaScripts::snapshotBody(bundle)),
                  MediaScripts::scriptSource(bundle, MediaScripts::nativePauseScript(bundle)),
                  MediaScripts::scriptSource(bundle, MediaScripts::nativeResumeScript(bundle, "spotify:track:9", 42.5))}));
}

TEST(NativeMediaHelperTest, RefusesToWorkOffTheMainThread) {
  ScriptedScriptExecutor executor;
  executor.setApplication("com.apple.Music", {});
  ChildRun run{};
  // Joining at once makes the write to run finish before it is read below. The application is set
  // up, so the refusal can only come from the thread.
  std::thread([&] { run = runChild(executor, {"com.apple.Music", "snapshot", "", "0"}); }).join();
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(executor.ranSources().empty());
}

// This one asks the real system executor, so it holds only where the player is not running. The
// reply must match the scripted case of an absent player.
TEST(NativeMediaHelperTest, ThisMachineHasNoPlayer) {
  ChildRun run = runChild(SystemScriptExecutor::shared(), {"com.spotify.client", "snapshot", "", "0"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.line, "{\"error\":\"Native player is not running\",\"errorCode\":-600}\n");
}

}  // namespace
}  // namespace tavrin
