// SetupCheckFacts: what the setup tool's "check" run says about this machine
// (platform supported, memory, free disk, other problems), read event by
// event. Values of the wrong type count as absent and leave a field as it
// was. A plain value owned by its flow; main thread.
#pragma once

#include <optional>
#include <string>

#include "setup/setup_event.h"

namespace tavrin {

class SetupCheckFacts {
 public:
  void read(const SetupEvent& event);

  std::optional<bool> supported;
  std::string chip;
  std::optional<double> ramGB;
  std::optional<bool> ramOK;
  std::optional<double> freeGB;
  std::optional<double> needGB;
  std::optional<bool> diskOK;
  bool otherProblem = false;

 private:
  void readFinal(const platform::Json& data);
};

}  // namespace tavrin
