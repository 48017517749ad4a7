// The real `tavrin` started in a sway session (XWayland's display, the
// compositor's socket and sway's IPC socket in its environment) lays the
// Wayland desktop over the X11 one and says what the compositor offers; in
// the same environment without the Wayland socket it stays on X11 alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform_wayland/sway_session.h"
#include "support/ends_with_test.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

std::filesystem::path buildDir() {
  const char* value = std::getenv("TAVRIN_BUILD_DIR");
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

class TavrinOnSwayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (tavrin_ <= 0) return;
    ::kill(tavrin_, SIGKILL);
    ::waitpid(tavrin_, nullptr, 0);
  }

  // `tavrin` in the session's environment (less the Wayland socket when `wayland` is false).
  void start(bool wayland) {
    std::vector<std::string> environment = {
        "HOME=" + (scratch_ / "user").string(), "PATH=/usr/bin:/bin", "TMPDIR=" + scratch_.path().string(),
        "DISPLAY=" + sway_.xDisplay(), "TAVRIN_STATUS_FILE=" + (scratch_ / "status.txt").string()};
    if (wayland) {
      environment.push_back("WAYLAND_DISPLAY=" + sway_.waylandSocket());
      environment.push_back("SWAYSOCK=" + sway_.swaySocket());
    }
    const std::string errors = (scratch_ / "tavrin.err").string();
    const std::string program = (buildDir() / "tavrin").string();
    const pid_t test = ::getpid();
    tavrin_ = ::fork();
    if (tavrin_ != 0) return;
    endWithTest(test);
    ::clearenv();
    for (auto& entry : environment) ::putenv(entry.data());
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::dup2(err, 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }

  std::string errors() const { return readFile(scratch_ / "tavrin.err"); }

  TempDir scratch_;
  SwaySession sway_{scratch_.path()};
  pid_t tavrin_ = -1;
};

TEST_F(TavrinOnSwayTest, InASwaySessionTheWaylandDesktopServesNativeWindows) {
  ASSERT_TRUE(sway_.running()) << sway_.log();
  start(true);
  EXPECT_TRUE(waitFor(
      [&] {
        return errors().find("tavrin: wayland: clipboard=data-control keystroke=virtual-keyboard front=sway") !=
               std::string::npos;
      },
      20))
      << errors();
}

TEST_F(TavrinOnSwayTest, WithoutTheWaylandSocketOnlyTheX11DesktopRuns) {
  ASSERT_TRUE(sway_.running()) << sway_.log();
  start(false);
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(scratch_ / "status.txt"); }, 20))
      << errors();
  EXPECT_EQ(errors().find("tavrin: wayland:"), std::string::npos) << errors();
}

}  // namespace
}  // namespace tavrin::testing
