// FakeSetupRunner: the test double of the setup tool runner. It starts no
// process: each run records its call, picks the fixture file of the command
// ("<key>-<n>.jsonl", else "<key>.jsonl"; a licence probe's key is
// "models-license"), replays its lines and finishes with a status worked out
// from the last line. Every callback is made synchronously inside `run` (or
// `cancel` for a held run). Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/setup_process_runner.h"

namespace tavrin {

class FakeSetupRunner final : public SetupProcessRunner {
 public:
  struct Call {
    std::string executable;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
  };

  explicit FakeSetupRunner(std::filesystem::path fixtures) : fixtures_(std::move(fixtures)) {}

  bool run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment, const std::string& directory, LineHandler line,
           FinishedHandler finished) override;
  void cancel() override;

  const std::filesystem::path& fixtures() const { return fixtures_; }
  bool holding() const { return static_cast<bool>(pending_); }
  // A command whose next runs are held open until `cancel()`.
  std::optional<std::string> hold;
  std::vector<Call> calls;
  int cancels = 0;

  // The status a fixture's last line stands for.
  static std::int32_t statusFor(const std::vector<std::string>& lines, const std::string& command);

 private:
  std::vector<std::string> fixtureLines(const std::string& key, int run) const;

  std::filesystem::path fixtures_;
  std::map<std::string, int> counts_;
  FinishedHandler pending_;
};

}  // namespace tavrin
