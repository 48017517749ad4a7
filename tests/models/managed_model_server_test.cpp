/*
 * Tests how a local model server is configured, vetted, started and stopped. The configuration
 * tests parse engine documents; the server tests run small shell scripts in place of the real
 * runtime and watch them through process ids, process groups, marker files and the log. Each
 * server test that starts or tries a runtime installs its own run loop before building the server,
 * and turns that loop when it needs to give processes time.
 */
#include "models/managed_model_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "models_fixture.h"
#include "platform/run_loop.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using testing::ModelsFixture;
using testing::readFile;
using testing::writeFile;

// Writes a shell script into the fixture's home and then sets its mode, so a case can vary the
// permissions while the content stays runnable.
fs::path script(const ModelsFixture& f, const std::string& name, const std::string& body, mode_t mode = 0700) {
  const fs::path path = f.home / name;
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), mode);
  return path;
}

// Signal 0 delivers nothing and just asks whether the pid exists. A zombie still exists, so a true
// result means the process has ended and has also been reaped; a permission error does not count
// as gone.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(GemmaConfigTest, EndpointAndManagedSettingsFromTheEngineDocument) {
  struct Case {
    std::string document;
    std::optional<std::string> endpoint;
    std::optional<ManagedServerSettings> managed;
  };
  const Case cases[] = {
      {R"({"backend":"flex"})", std::nullopt, std::nullopt},
      {R"({"gemma":3})", std::nullopt, std::nullopt},
      {R"({"gemma":{}})", "http://127.0.0.1:11434", std::nullopt},
      {R"({"gemma":{"managed":true,"runtime":"/r"}})", "http://127.0.0.1:11434", std::nullopt},
      {R"({"gemma":{"endpoint":"http://127.0.0.1:8123","managed":true,"runtime":"/r"}})", "http://127.0.0.1:8123",
       ManagedServerSettings{"/r", 8123}},
      {R"({"gemma":{"endpoint":"http://other.host:9000","managed":true,"runtime":"/r"}})", "http://other.host:9000",
       ManagedServerSettings{"/r", 9000}},
      {R"({"gemma":{"endpoint":"http://127.0.0.1","managed":true,"runtime":"/r"}})", "http://127.0.0.1", std::nullopt},
      {R"({"gemma":{"endpoint":"http://127.0.0.1:8123","managed":"yes","runtime":"/r"}})", "http://127.0.0.1:8123",
       std::nullopt},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    f.writeEngine(c.document);
    EXPECT_EQ(GemmaConfig::endpoint(f.engineJson().string()), c.endpoint) << c.document;
    EXPECT_EQ(GemmaConfig::managed(f.engineJson().string()), c.managed) << c.document;
  }
  EXPECT_EQ(GemmaConfig::endpoint(""), std::nullopt);
  EXPECT_EQ(GemmaConfig::aiButtonTitle(true, false), "Turn off");
  EXPECT_EQ(GemmaConfig::aiButtonTitle(false, true), "Turn on");
  EXPECT_EQ(GemmaConfig::aiButtonTitle(false, false), "Download");
  // The memory line appears just below a limit and disappears exactly at it: 16 for pro and 8 for
  // lite. An unknown edition has no limit, so even 1 gives no line.
  EXPECT_TRUE(GemmaConfig::aiMemoryLine("pro", 15.9));
  EXPECT_FALSE(GemmaConfig::aiMemoryLine("pro", 16));
  EXPECT_TRUE(GemmaConfig::aiMemoryLine("lite", 7.9));
  EXPECT_FALSE(GemmaConfig::aiMemoryLine("lite", 8));
  EXPECT_FALSE(GemmaConfig::aiMemoryLine("other", 1));
}

// A returned value is a refusal and an empty one means the runtime may be used. The scripts share
// one body, so mode, file type, path or owner decides.
TEST(ManagedModelServerTest, RuntimeMustBeAPrivateRegularExecutable) {
  ModelsFixture f;
  EXPECT_FALSE(ManagedModelServer::runtimeRefusal(script(f, "ok", "exit 0").string()));
  EXPECT_TRUE(ManagedModelServer::runtimeRefusal(script(f, "group", "exit 0", 0770).string()));
  EXPECT_TRUE(ManagedModelServer::runtimeRefusal(script(f, "world", "exit 0", 0707).string()));
  EXPECT_TRUE(ManagedModelServer::runtimeRefusal(script(f, "plain", "exit 0", 0600).string()));
  EXPECT_TRUE(ManagedModelServer::runtimeRefusal((f.home / "missing").string()));
  EXPECT_TRUE(ManagedModelServer::runtimeRefusal(f.home.path().string())) << "a folder";
  EXPECT_TRUE(ManagedModelServer::runtimeRefusal("relative/path"));
  // The link's target would pass by itself, so the refusal comes from the link.
  fs::create_symlink(script(f, "target", "exit 0"), f.home / "link");
  EXPECT_TRUE(ManagedModelServer::runtimeRefusal((f.home / "link").string())) << "a link";
  const fs::path foreign = script(f, "foreign", "exit 0");
  // Only root can give a file away; CI runs as root.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(ManagedModelServer::runtimeRefusal(foreign.string())) << "owned by another user";
  }
}

TEST(ManagedModelServerTest, StartsOnLoopbackPortAndStopReapsTheGroup) {
  platform::RunLoop loop;
  // Declared before the server, so the replacement loop is still in place when the server is
  // destroyed.
  platform::MainRunLoopOverride override(loop);
  ModelsFixture f;
  const fs::path seen = f.home / "seen";
  // The script writes down its first argument and two environment variables, then uses exec so
  // that sleep takes over the same pid instead of becoming a child.
  const auto runtime = script(f, "server", "echo \"$1 $OLLAMA_HOST $KEEP\" > '" + seen.string() + "'\nexec sleep 60");
  ManagedModelServer server(*f.log, {{"KEEP", "kept"}});
  // Empty settings mean no managed server, so the call does nothing.
  server.start(std::nullopt);
  EXPECT_FALSE(server.running());
  server.start(ManagedServerSettings{runtime.string(), 8123});
  ASSERT_TRUE(server.running());
  // Copied now because the checks after stop() still need the number.
  const pid_t pid = *server.pid();
  EXPECT_EQ(::getpgid(pid), pid) << "leads its own group";
  // A different port makes a second launch noticeable, but the call leaves the first process and
  // its pid alone.
  server.start(ManagedServerSettings{runtime.string(), 9999});
  EXPECT_EQ(*server.pid(), pid) << "a running server is not started twice";
  // Waits for content, not for the file, because the shell creates the file empty before echo
  // writes to it.
  loop.runUntil([&] { return readFile(seen).size() > 0; }, 5);
  EXPECT_EQ(readFile(seen), "serve 127.0.0.1:8123 kept\n");
  server.stop();
  EXPECT_FALSE(server.running());
  // running() is already false after stop(), but the process may need longer to end and be reaped,
  // so the loop gets up to 5 seconds.
  loop.runUntil([&] { return gone(pid); }, 5);
  EXPECT_TRUE(gone(pid)) << "reaped, not left a zombie";
  const std::string log = f.logText();
  EXPECT_NE(log.find("start port=8123 pid=" + std::to_string(pid)), std::string::npos) << log;
  EXPECT_NE(log.find("stop"), std::string::npos);
}

TEST(ManagedModelServerTest, AServerThatIgnoresTermIsKilledAfterTheGrace) {
  platform::RunLoop loop;
  platform::MainRunLoopOverride override(loop);
  ModelsFixture f;
  // An ignored signal stays ignored in child processes, so the short sleeps disregard TERM as well
  // as the shell.
  const auto runtime = script(f, "stubborn", "trap '' TERM\nwhile :; do sleep 0.05; done");
  ManagedModelServer server(*f.log, {{"PATH", "/usr/bin:/bin"}});
  server.start(ManagedServerSettings{runtime.string(), 8124});
  ASSERT_TRUE(server.running());
  const pid_t pid = *server.pid();
  // The condition is never true, so this is a plain wait of 0.2 seconds. It gives the shell time
  // to set its trap; a TERM arriving earlier would end it without testing the grace period.
  loop.runUntil([] { return false; }, 0.2);
  // Nothing turns the loop afterwards, so the kill and the reaping must be finished when this
  // returns.
  server.stopAndWait();
  EXPECT_TRUE(gone(pid));
  EXPECT_FALSE(platform::processGroupExists(pid)) << "its children went with it";
}

TEST(ManagedModelServerTest, AServerItsOwnerNeverStoppedGoesWithTheOwner) {
  platform::RunLoop loop;
  platform::MainRunLoopOverride override(loop);
  ModelsFixture f;
  // The shell leaves a sleep in the background and waits for it, so ending the shell alone would
  // leave a group member alive.
  const auto runtime = script(f, "forking", "sleep 60 &\nwait");
  // Lives outside the block because the closing brace destroys the server, and the pid is checked
  // after that.
  pid_t pid = 0;
  {
    ManagedModelServer server(*f.log, {{"PATH", "/usr/bin:/bin"}});
    server.start(ManagedServerSettings{runtime.string(), 8126});
    ASSERT_TRUE(server.running());
    pid = *server.pid();
  }
  // Read before the clean-up below, which would otherwise hide a surviving child from the last
  // check.
  const bool groupLeft = platform::processGroupExists(pid);
  if (groupLeft) platform::signalProcessGroup(pid, SIGKILL);  // not left behind by a failure here
  EXPECT_TRUE(gone(pid)) << "stopped and reaped";
  EXPECT_FALSE(groupLeft) << "its children went with it";
}

TEST(ManagedModelServerTest, AnUnsafeRuntimeIsNeverStarted) {
  platform::RunLoop loop;
  platform::MainRunLoopOverride override(loop);
  ModelsFixture f;
  const fs::path marker = f.home / "ran";
  // Mode 0777 lets others rewrite the script, which is reason enough to refuse it. Had it run, it
  // would have left the marker file.
  const auto runtime = script(f, "open", "touch '" + marker.string() + "'", 0777);
  ManagedModelServer server(*f.log, {});
  server.start(ManagedServerSettings{runtime.string(), 8125});
  EXPECT_FALSE(server.running());
  // Gives a wrongly started script a moment to create its marker, so its absence means something.
  loop.runUntil([] { return false; }, 0.1);
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace tavrin
