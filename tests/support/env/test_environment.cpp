// Compiled into every test executable: makes the build and source folders known
// to the tests as environment variables, also when a test binary is run by hand.
#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("TAVRIN_BUILD_DIR", TAVRIN_TEST_BUILD_DIR, 0);
    setenv("TAVRIN_SOURCE_DIR", TAVRIN_TEST_SOURCE_DIR, 0);
  }
};

const TestEnvironment environment;

}  // namespace
