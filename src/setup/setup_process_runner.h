// SetupProcessRunner: how the setup flow starts one run of the setup tool and
// hears from it. `run` answers false when the child could not start (then no
// callback is ever made); otherwise `line` is called once per output line and
// `finished` once with the exit status, always on the main thread, every line
// of a run before its `finished`. `cancel` asks the current child to stop and
// does not wait. Implementations: `SetupProcess` (a real child) and the
// self-test's fake. Used on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavrin {

class SetupProcessRunner {
 public:
  using LineHandler = std::function<void(const std::string& line)>;
  using FinishedHandler = std::function<void(std::int32_t status)>;

  virtual ~SetupProcessRunner() = default;
  virtual bool run(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, const std::string& directory,
                   LineHandler line, FinishedHandler finished) = 0;
  virtual void cancel() = 0;
};

}  // namespace tavrin
