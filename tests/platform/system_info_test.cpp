/*
 * Checks the facts reported about the user, the host and the process. Tests that depend on an
 * environment variable change it through a scoped helper, which refreshes the platform's view
 * after the change and again after the restore.
 */
#include "platform/environment.h"
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tavrin::platform {
namespace {

// Sets an environment variable for one scope and restores it.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to empty. The old value is copied first,
  // because setenv may invalidate the pointer from getenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
      tavrin::platform::refreshEnvironment();
    } else {
      unsetenv(name);
      tavrin::platform::refreshEnvironment();
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
      tavrin::platform::refreshEnvironment();
    } else {
      unsetenv(name_);
      tavrin::platform::refreshEnvironment();
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Kept as a bare pointer, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemInfo, HomeFollowsTheEnvironmentThenThePasswordEntry) {
  {
    ScopedEnv home("HOME", "/some/where");
    EXPECT_EQ(homeDirectory(), "/some/where");
  }
  // An empty HOME counts as no HOME.
  ScopedEnv empty("HOME", "");
  EXPECT_FALSE(homeDirectory().empty());
  EXPECT_TRUE(homeDirectory().is_absolute());
}

TEST(SystemInfo, TemporaryFolder) {
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/x/");
    EXPECT_EQ(temporaryDirectory(), "/var/tmp/x");
  }
  ScopedEnv none("TMPDIR", nullptr);
  EXPECT_EQ(temporaryDirectory(), "/tmp");
}

TEST(SystemInfo, NamesAreReported) {
  EXPECT_FALSE(userName().empty());
  // The password entry may list further comma-separated details after the full name.
  EXPECT_EQ(fullUserName().find(','), std::string::npos);
  EXPECT_FALSE(hostName().empty());
  EXPECT_EQ(processName(), "platform_tests");
  EXPECT_GT(processIdentifier(), 0);
}

}  // namespace
}  // namespace tavrin::platform
