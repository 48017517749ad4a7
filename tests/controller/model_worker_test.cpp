// The models subsystem with the real worker in its sandbox and the managed
// stand-in language-model server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "controller/take_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Json;

using ModelWorkerTest = TakeTest;

// Whether something accepts connections on the loopback `port`.
bool listening(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool accepted = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return accepted;
}

// ---- The real worker, in its sandbox, with the managed model server ----

TEST_F(ModelWorkerTest, APromptTakeComesBackRewrittenAndAMarkerWordIsAskedAgain) {
  // The managed runtime: the stand-in server, private to the user.
  const fs::path runtime = home_ / "gemma/lm_server.py";
  fs::create_directories(runtime.parent_path());
  fs::copy_file(fs::path(std::getenv("TAVRIN_SOURCE_DIR")) / "tools/llm-server/lm_server.py", runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  // The built-in formats lie beside the server, as the setup tool installs them.
  fs::copy(fs::path(std::getenv("TAVRIN_SOURCE_DIR")) / "tools/llm-server/skills", runtime.parent_path() / "skills");
  int port = 0;
  {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    ::close(probe);
  }
  writeScript({"a letter to mumble", "a letter to grandma"});
  writeFile(home_ / "engine.json",
            Json{{"recognizer", "script"},
                 {"script", (home_ / "script.txt").string()},
                 {"gemma",
                  {{"endpoint", "http://127.0.0.1:" + std::to_string(port)}, {"managed", true},
                   {"runtime", runtime.string()}}}}
                .dump());
  build(true, true);
  dictation().preferences.set("dictationStyle", "prompt");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  ASSERT_TRUE(pumpUntil([this] { return engine_->workerReady(); }));
  ASSERT_TRUE(assembly_->models().server().running()) << "the worker's start started the server";
  // The server is asked once the take ends; on a busy machine its start may take longer than the take.
  ASSERT_TRUE(pumpUntil([port] { return listening(port); }, 60)) << "the server listens";
  EXPECT_EQ(linesWith("start port=" + std::to_string(port)).size(), 1u);
  // The model port is carried in on loopback only.
  const auto held = linesWith(" sandbox files=");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_NE(held[0].find(" ip=loopback-port-" + std::to_string(port) + " "), std::string::npos) << held[0];
  EXPECT_NE(held[0].find("mount,ipc,net,pid"), std::string::npos) << held[0];
  run(1.0);
  dictation().toggle();
  ASSERT_TRUE(pumpUntil([this] { return session_->askWaiting(); }, 60))
      << dictation().statusLine.headline << " " << ::testing::PrintToString(linesWith("language model"));
  // Said again: the answer replaces the held text and is typed, written in the format.
  run(0.5);
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  run(1.0);
  dictation().toggle();
  ASSERT_TRUE(pumpUntil([this] { return !front_.text().empty(); }, 60)) << dictation().statusLine.headline;
  EXPECT_EQ(front_.text(), "Letter: A to grandma.");
  const pid_t server = *assembly_->models().server().pid();
  assembly_->models().stopManagedAIAtQuit();
  EXPECT_FALSE(assembly_->models().server().running());
  EXPECT_NE(::kill(server, 0), 0) << "stopped and reaped";
  engine_->shutdownWorker();
  pumpUntil([this] { return !engine_->shuttingDown(); });
}

}  // namespace
}  // namespace tavrin::testing
