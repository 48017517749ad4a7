/*
 * Checks the rules around a worker process: the sandbox profile, arguments and environment it is
 * launched with, how its output and failure messages are read, and when it may be restarted or
 * unloaded. No worker is started; the tests pass in plain values and compare the strings, maps or
 * decisions that come back. The launch tests share one base plan and change their own copy of it.
 * Output splitting, the restart allowance and the idle policy carry state between calls, so the
 * order of calls in those tests matters.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/idle_memory_policy.h"
#include "engine/worker_protocol.h"

namespace tavrin {
namespace {

const std::string kHead = "(version 1)(allow default)(deny network*)";
// The expected profile is kHead, the network rule and kFiles in that order; the folder in here
// must match the one the test passes in.
const std::string kFiles =
    "(deny file-write*)(allow file-write* (subpath \"\\/tmp\\/vemo-dictation-worker-A\") (literal \"/dev/null\"))";

TEST(WorkerSandboxProfileTest, NetworkRuleFollowsTheEndpointPortAndNeverItsHost) {
  struct Case {
    std::optional<std::string> endpoint;
    std::string network;
  };
  // Without an endpoint no allow rule is added and the network stays denied. Otherwise the rule
  // names localhost whatever the host, with the URL's port; a URL with no port, text that is no
  // URL and 99999, which is above 65535, give 11434. In the [::1] row the colons inside the
  // brackets must not be taken for the port.
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"http://192.168.1.9:8080/v1", "(allow network-outbound (remote tcp \"localhost:8080\"))"},
      {"http://example.org/api", "(allow network-outbound (remote tcp \"localhost:11434\"))"},
      {"http://user@[::1]:9000", "(allow network-outbound (remote tcp \"localhost:9000\"))"},
      {"not a url at all", "(allow network-outbound (remote tcp \"localhost:11434\"))"},
      {"http://host:99999/", "(allow network-outbound (remote tcp \"localhost:11434\"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workerSandboxProfile("/tmp/vemo-dictation-worker-A", c.endpoint), kHead + c.network + kFiles)
        << c.endpoint.value_or("<none>");
  }
}

TEST(WorkerSandboxProfileTest, FolderIsWrittenAsAnEscapedJsonString) {
  // Slashes, quotes and backslashes each gain a backslash and the space stays. An unescaped quote
  // in a folder name would end the string early inside the profile.
  EXPECT_EQ(jsonFolderLiteral("/a b/\"q\"\\"), "\"\\/a b\\/\\\"q\\\"\\\\\"");
}

WorkerLaunchPlan plan() {
  WorkerLaunchPlan p;
  p.sandboxTool = "/build/tavrin-sandbox";
  p.folder = "/tmp/w";
  p.python = "/py";
  p.script = "/r/worker.py";
  p.asrProfile = "fast";
  p.home = "/home/u";
  p.projectRoot = "/r";
  return p;
}

TEST(WorkerArgumentsTest, PunctuationAndTheBridgeLimitComeInOrder) {
  auto p = plan();
  auto arguments = workerArguments(p);
  ASSERT_EQ(arguments.size(), 7u);
  EXPECT_EQ(arguments[0], "-p");
  EXPECT_EQ(arguments[1], workerSandboxProfile("/tmp/w", std::nullopt));
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 2, arguments.end()),
            (std::vector<std::string>{"/py", "-u", "/r/worker.py", "/tmp/w", "fast"}));

  p.punctuation = true;
  p.script = "/r/mac/worker_bridge.py";
  arguments = workerArguments(p);
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 7, arguments.end()),
            (std::vector<std::string>{"--punctuation", "--max-long-seconds", "1800"}));
}

TEST(WorkerEnvironmentTest, IsExactlyTheListedVariables) {
  auto p = plan();
  auto environment = workerEnvironment(p);
  const std::map<std::string, std::string> expected = {
      {"HOME", "/home/u"},          {"PATH", "/usr/bin:/bin"},          {"TMPDIR", "/tmp/w"},
      {"HF_HUB_OFFLINE", "1"},      {"TRANSFORMERS_OFFLINE", "1"},      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"VEMO_DICTATION_PROJECT_ROOT", "/r"}, {"TAVRIN_SANDBOX_PARENT", std::to_string(::getpid())}};
  // Comparing whole maps makes an extra variable fail as well, so nothing inherited from the
  // test's own environment may slip in.
  EXPECT_EQ(environment, expected);
  p.engineConfig = "/e.json";
  EXPECT_EQ(workerEnvironment(p).at("VEMO_ENGINE_CONFIG"), "/e.json");
}

TEST(WorkerLineSplitTest, JoinsSplitLinesAndDropsWhatIsNotAnObject) {
  // buffer carries the unfinished line from one call to the next: the first object arrives in
  // three pieces and is given out when its newline comes.
  std::string buffer;
  EXPECT_TRUE(takeWorkerObjects(buffer, "{\"a\":").empty());
  EXPECT_TRUE(takeWorkerObjects(buffer, "1").empty());
  auto objects = takeWorkerObjects(buffer, "}\n[1,2]\n\nplain text\n{\"b\":2}\n{\"c\"");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], (platform::Json{{"a", 1}}));
  EXPECT_EQ(objects[1], (platform::Json{{"b", 2}}));
  EXPECT_EQ(buffer, "{\"c\"");
}

TEST(SandboxHoldingsTest, TakesOnlyTheToolsReportLineOfExactShape) {
  // The last four of the nine pairs, shared so that the later refused lines can differ from the
  // accepted shape in one point.
  const std::string tail =
      " metadata=read-only-mounts,seccomp terminal=new-session,seccomp,landlock descendants=subreaper"
      " limits=memory,file-size,processes";
  const std::string good =
      "tavrin-sandbox: holds files=landlock-abi-7 ip=loopback-port-11434 unix_sockets=seccomp,landlock-scope "
      "signals=landlock-scope namespaces=user,net" + tail + "\n";
  const auto holdings = sandboxHoldings(good + "engine: loading model\n");
  ASSERT_TRUE(holdings);
  EXPECT_EQ(*holdings, (SandboxHoldings{{"files", "landlock-abi-7"},
                                        {"ip", "loopback-port-11434"},
                                        {"unix_sockets", "seccomp,landlock-scope"},
                                        {"signals", "landlock-scope"},
                                        {"namespaces", "user,net"},
                                        {"metadata", "read-only-mounts,seccomp"},
                                        {"terminal", "new-session,seccomp,landlock"},
                                        {"descendants", "subreaper"},
                                        {"limits", "memory,file-size,processes"}}));
  const std::string head = "tavrin-sandbox: holds ";
  // The rows without a remark swap the first two pairs, add a tenth, use a capital letter, put a
  // second equals sign in a value and leave a value empty.
  const std::vector<std::string> refused = {
      "",
      good.substr(0, good.size() - 1),                              // no line end yet
      "engine: started\n" + good,                                   // not the first line
      head + "files=landlock-abi-7\n",                              // pairs missing
      head + "files=landlock-abi-7 ip=none unix_sockets=seccomp signals=none namespaces=none\n",  // an older tool's
      head + "ip=none files=landlock-abi-7 unix_sockets=seccomp signals=none namespaces=none" + tail + "\n",
      head + "files=landlock-abi-7 ip=none unix_sockets=seccomp signals=none namespaces=none" + tail + " x=y\n",
      head + "files=Landlock ip=none unix_sockets=seccomp signals=none namespaces=none" + tail + "\n",
      head + "files=landlock-abi-7 ip=a=b unix_sockets=seccomp signals=none namespaces=none" + tail + "\n",
      head + "files= ip=none unix_sockets=seccomp signals=none namespaces=none" + tail + "\n",
  };
  for (const auto& line : refused) EXPECT_FALSE(sandboxHoldings(line)) << line;
}

TEST(WorkerFailureKindTest, ClassifiesByPhraseIgnoringCaseAndPosition) {
  struct Case {
    std::string reason;
    WorkerFailureKind kind;
  };
  // A reason with no known phrase, the empty one included, falls to model. The sixth row joins two
  // messages and must come out as capture.
  const std::vector<Case> cases = {
      {"ERROR OPENING take.wav", WorkerFailureKind::capture},
      {"the file is malformed", WorkerFailureKind::capture},
      {"Format not recognised", WorkerFailureKind::capture},
      {"bad: unsupported language: xx", WorkerFailureKind::request},
      {"Speech-Presence check failed", WorkerFailureKind::request},
      {"audio must remain inside and libsndfile said no", WorkerFailureKind::capture},
      {"out of memory", WorkerFailureKind::model},
      {"", WorkerFailureKind::model},
  };
  for (const auto& c : cases) EXPECT_EQ(workerFailureKind(c.reason), c.kind) << c.reason;
}

TEST(WorkerRecoveryBudgetTest, AllowsOneRestartUntilReset) {
  WorkerRecoveryBudget budget;
  EXPECT_TRUE(budget.take());
  EXPECT_FALSE(budget.take());
  budget.reset();
  EXPECT_TRUE(budget.take());
}

TEST(IdleMemoryPolicyTest, UnloadsAfterSixtySecondsIdleAndHonoursTheCooldown) {
  IdleMemoryPolicy policy;
  // The first idle call starts the clock at 100 and the limit is inclusive: 159 is 59 s later, 160
  // is 60.
  EXPECT_FALSE(policy.shouldUnload(100, MemoryPolicy::lowMemory, true, false));
  EXPECT_FALSE(policy.shouldUnload(159, MemoryPolicy::lowMemory, true, false));
  EXPECT_TRUE(policy.shouldUnload(160, MemoryPolicy::lowMemory, true, false));

  EXPECT_FALSE(policy.shouldUnload(170, MemoryPolicy::lowMemory, true, true));  // busy resets the clock
  EXPECT_FALSE(policy.idleSince.has_value());
  EXPECT_FALSE(policy.shouldUnload(171, MemoryPolicy::warm, true, false));

  policy.unloaded(200);
  // Unloading at 200 starts a 15 s cooldown in which the idle clock may not start. The call at 215
  // starts it, so the next unload is due at 275.
  EXPECT_FALSE(policy.shouldUnload(214, MemoryPolicy::lowMemory, true, false));
  EXPECT_FALSE(policy.idleSince.has_value());
  EXPECT_FALSE(policy.shouldUnload(215, MemoryPolicy::lowMemory, true, false));
  EXPECT_TRUE(policy.shouldUnload(275, MemoryPolicy::lowMemory, true, false));

  EXPECT_EQ(memoryPolicyFromText("low-memory"), MemoryPolicy::lowMemory);
  EXPECT_EQ(memoryPolicyFromText("Warm"), std::nullopt);
}

}  // namespace
}  // namespace tavrin
