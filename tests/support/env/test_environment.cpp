// Compiled into every test executable: makes the build and source folders known
// to the tests as environment variables, also when a test binary is run by hand.
// A test binary run from a person's desktop terminal reaches none of that
// person's session: no session bus, display, compositor, sound server or
// runtime folder is inherited. A test that needs one starts its own.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestEnvironment {
 public:
  TestEnvironment() {
    setenv("TAVRIN_BUILD_DIR", TAVRIN_TEST_BUILD_DIR, 0);
    setenv("TAVRIN_SOURCE_DIR", TAVRIN_TEST_SOURCE_DIR, 0);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK",
                             "PULSE_SERVER", "XAUTHORITY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION"}) {
      unsetenv(name);
    }
    // The runtime folder is where clients look for a sound server or a
    // compositor when told none: an empty one of the test binary's own. It
    // is in /tmp whatever TMPDIR says: a suite may point TMPDIR at a folder
    // of its own before or after this runs, and check that folder empty.
    std::string runtime = "/tmp/tavrin-runtime-XXXXXX";
    if (mkdtemp(runtime.data()) != nullptr) {
      runtime_ = runtime;
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // The machine's system bus (its logind, its network) is no test's either.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + runtime + "/no-system-bus").c_str(), 1);
  }
  ~TestEnvironment() {
    // A forked child that exits normally must not take the folder from its parent.
    if (runtime_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
  }
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

 private:
  pid_t owner_ = getpid();
  std::string runtime_;
};

const TestEnvironment environment;

}  // namespace
