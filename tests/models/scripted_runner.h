// A setup-tool runner the test drives: it keeps each run's handlers, and the
// test feeds lines and the exit status.
#pragma once

#include <string>
#include <vector>

#include "setup/setup_process_runner.h"

namespace tavrin::testing {

class ScriptedRunner final : public SetupProcessRunner {
 public:
  bool run(const std::string&, const std::vector<std::string>& arguments, const std::map<std::string, std::string>&,
           const std::string&, LineHandler line, FinishedHandler finished) override {
    commands.push_back(arguments.size() > 3 ? arguments[3] : "");
    this->arguments.push_back(arguments);
    this->line = std::move(line);
    this->finished = std::move(finished);
    return true;
  }
  void cancel() override { ++cancels; }
  // Ends the current run; its handlers may start the next one.
  void finish(std::int32_t status) {
    auto done = std::move(finished);
    finished = nullptr;
    if (done) done(status);
  }
  // Ends every run with success until the flow stops asking.
  void succeedAll(std::size_t limit = 12) {
    for (std::size_t i = 0; i < limit && finished; ++i) finish(0);
  }
  std::vector<std::string> commands;
  std::vector<std::vector<std::string>> arguments;
  LineHandler line;
  FinishedHandler finished;
  int cancels = 0;
};

}  // namespace tavrin::testing
