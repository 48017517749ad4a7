/*
 * Creates the folder tree in the constructor of a function-local static and removes it in the
 * destructor at exit. A namespace-scope constant forces that construction early, and both
 * accessors go through the same instance.
 */
#include "isolated_home.h"
#include "platform/environment.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace tavrin::testing {
namespace {

struct IsolatedRoot {
  std::filesystem::path root;
  std::filesystem::path home;

  IsolatedRoot() {
    std::string pattern = "/tmp/tavrin-foundation-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    home = root / "home";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(root / "tmp");
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("VEMOVANTLE_LOG_DIR", (root / "logs").c_str(), 1);
    unsetenv("VEMOVANTLE_LOG_SYSTEM");
    unsetenv("VEMOVANTLE_LOG_DEBUG");
    // These would otherwise take precedence over folders derived from HOME.
    for (const char* place : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) unsetenv(place);
    // Must follow the changes above: the platform layer answers from a snapshot.
    tavrin::platform::refreshEnvironment();
  }

  ~IsolatedRoot() {
    // The non-throwing form, since an exception leaving a destructor ends the process.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

IsolatedRoot& instance() {
  static IsolatedRoot root;
  return root;
}

// Made before main, so HOME is set before any test reads it.
[[maybe_unused]] const bool made = (instance(), true);

}  // namespace

const std::filesystem::path& isolatedRoot() { return instance().root; }
const std::filesystem::path& isolatedHome() { return instance().home; }

}  // namespace tavrin::testing
