// NativeHelperRunner: starts the native helper child for one request and
// brings back how it ended and what it wrote. The process runner is the
// production one; tests put a player simulation or a stand-in program
// behind this seam. One call at a time per runner.
#pragma once

#include <string>
#include <vector>

namespace tavrin {

struct NativeHelperOutcome {
  enum class Kind {
    finished,  // the child ended; `status`, `result` and `errorOutput` are set
    timedOut,  // stopped after the time limit; nothing it wrote counts
    failed,    // the call could not be made; `failure` says why
  };
  // The reply is read only this far: one byte past the largest reply accepted.
  static constexpr std::size_t kMaxReplyBytes = 65'536;
  static constexpr std::size_t kReadLimit = kMaxReplyBytes + 1;

  Kind kind = Kind::failed;
  int status = 0;           // exit status, or the signal number that ended the child
  std::string result;       // standard output, at most kReadLimit bytes
  std::string errorOutput;  // standard error, at most kReadLimit bytes
  std::string failure;      // the system's description of what failed

  static NativeHelperOutcome failedWith(std::string failure) {
    NativeHelperOutcome outcome;
    outcome.failure = std::move(failure);
    return outcome;
  }
};

class NativeHelperRunner {
 public:
  virtual ~NativeHelperRunner() = default;
  // Runs the child with "--native-media-helper" and the four request arguments.
  virtual NativeHelperOutcome run(const std::vector<std::string>& requestArguments) = 0;
};

}  // namespace tavrin
