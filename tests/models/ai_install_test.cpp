// The AI add-on end to end on the build's own layout, with the stand-in setup
// tool beside it: the install starts the managed server on loopback, turning
// the AI off stops and reaps it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "models/dictation_models.h"
#include "models/gemma_config.h"
#include "models_fixture.h"
#include "platform/clock.h"
#include "platform/run_loop.h"
#include "setup/setup_process.h"
#include "support/program_layout.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ModelsFixture;

// Polled repeatedly, so the descriptor is closed whether or not the connection succeeds. If no
// socket could be made, connect fails on -1 and the answer is simply false.
bool answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(AIInstallTest, InstallStartsTheManagedServerAndTurningOffReapsIt) {
  ASSERT_TRUE(fs::exists(testing::buildDir() / "Resources/setup/vemovantle_setup.py")) << "build tavrin_setup_tool first";
  // Declared before the models, so the loop and its override are still there when the models are
  // destroyed.
  platform::RunLoop loop;
  platform::MainRunLoopOverride override(loop);
  ModelsFixture f;
  f.writeEngine(R"({"backend":"flex"})");
  // The build's own layout, as `build/tavrin` started directly finds it.
  const DictationPaths paths = testing::buildPaths(f.home.path(), {{"VEMO_DICTATION_SETUP_DATA", f.setupData().string()}});
  DictationModels::Hooks hooks;
  int unloads = 0;
  int reopens = 0;  // the settings window rebuilt on its Model page
  hooks.reopenSettingsOnModelPage = [&] { ++reopens; };
  // Agrees to every unload, so no reload is left waiting for a take to end.
  hooks.performUnload = [&](const std::string&) {
    ++unloads;
    return true;
  };
  DictationModels models({paths, f.preferences, *f.log, {"tavrin"}, false, {{"PATH", "/usr/bin:/bin"}}}, hooks,
                         std::make_shared<SetupProcess>(), std::make_shared<SetupProcess>());
  // Runs the loop in steps of 0.05 seconds until the condition holds or 60 seconds pass. The
  // condition is asked once more at the end, so a change made by the last step still counts.
  auto pump = [&](const std::function<bool()>& done) {
    const double deadline = platform::uptime() + 60;
    while (!done() && platform::uptime() < deadline) loop.pumpOnce(0.05);
    return done();
  };
  models.ai().download();
  // Nothing has pumped the loop yet, so the download cannot have finished and must show as
  // running.
  ASSERT_TRUE(models.ai().downloading());
  ASSERT_TRUE(pump([&] { return !models.ai().downloading(); })) << models.ai().note();
  ASSERT_TRUE(GemmaConfig::configured(f.engineJson().string())) << models.ai().note();
  const auto managed = GemmaConfig::managed(f.engineJson().string());
  ASSERT_TRUE(managed);
  ASSERT_TRUE(models.server().running());
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(reopens, 1) << "the page shows the installed AI's own controls";
  // A running process may not be listening yet, so the port is polled rather than tried once.
  EXPECT_TRUE(pump([&] { return answers(managed->port); })) << "the server listens on 127.0.0.1";
  EXPECT_NE(f.logText().find("start port=" + std::to_string(managed->port) + " pid="), std::string::npos);
  // Copied while the server runs, because the check after the shutdown still needs the number.
  const pid_t pid = *models.server().pid();

  models.ai().turnOff();
  EXPECT_TRUE(models.settingsPort().aiRunning()) << "Turn off is disabled while the removal runs";
  // The removal runs in the background too and reports through the same downloading flag as the
  // install.
  ASSERT_TRUE(pump([&] { return !models.ai().downloading(); }));
  EXPECT_FALSE(GemmaConfig::configured(f.engineJson().string()));
  EXPECT_FALSE(models.server().running());
  // Signal 0 delivers nothing and only asks whether the process exists. It still succeeds for a
  // child that has exited but was not waited for, so a failure here shows the server was reaped as
  // well as stopped.
  EXPECT_TRUE(pump([&] { return ::kill(pid, 0) != 0; })) << "stopped and reaped";
  EXPECT_EQ(models.ai().buttonTitle(), "Turn on");
  // One rebuild for the install and one for the removal.
  EXPECT_EQ(reopens, 2);
}

}  // namespace
}  // namespace tavrin
