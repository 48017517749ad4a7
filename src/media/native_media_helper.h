// NativeMediaHelper: the child side of native player control, run by the
// program entry when "--native-media-helper" is on the raw command line. It
// validates the four arguments again, runs one of three fixed bodies against
// one of the two native players, prints one JSON reply line and gives the
// exit status (0 ran, 1 script failed, 2 rejected, 3 not running or no
// Automation). It refuses to work off the main thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tavrin {

class ScriptExecutor;

class NativeMediaHelper {
 public:
  static constexpr int kRan = 0;
  static constexpr int kScriptFailed = 1;
  static constexpr int kRejected = 2;
  static constexpr int kUnavailable = 3;

  explicit NativeMediaHelper(ScriptExecutor& executor) : executor_(executor) {}

  // `arguments` are everything after the flag (only exactly four are accepted).
  int run(const std::vector<std::string>& arguments, std::ostream& out) const;

 private:
  ScriptExecutor& executor_;
};

// The entry's call: the system's executor, replies on standard output.
int runNativeMediaHelper(const std::vector<std::string>& arguments);

}  // namespace tavrin
