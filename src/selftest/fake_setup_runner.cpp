/*
 * Answers setup commands from recorded lines. The argument after the module name chooses the
 * fixture, its lines go to the line handler, and the finish handler then gets a status derived
 * from the last one. Counters kept per key let a repeated command get a different answer each
 * time.
 */
#include "selftest/fake_setup_runner.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "setup/setup_event.h"
#include "setup/setup_flow.h"

namespace tavrin {

std::vector<std::string> FakeSetupRunner::fixtureLines(const std::string& key, int run) const {
  auto path = fixtures_ / (key + "-" + std::to_string(run) + ".jsonl");
  // The first "models" run tries models-1.jsonl and then models.jsonl. With neither file there are
  // no lines, which `statusFor` turns into 1.
  if (!std::filesystem::exists(path)) path = fixtures_ / (key + ".jsonl");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  std::vector<std::string> lines;
  std::string all = text.str();
  std::size_t at = 0;
  while (at <= all.size()) {
    const std::size_t feed = all.find('\n', at);
    const std::size_t end = feed == std::string::npos ? all.size() : feed;
    if (end > at) lines.push_back(all.substr(at, end - at));
    if (feed == std::string::npos) break;
    at = feed + 1;
  }
  return lines;
}

std::int32_t FakeSetupRunner::statusFor(const std::vector<std::string>& lines, const std::string& command) {
  if (lines.empty()) return 1;
  auto event = SetupEvent::parse(lines.back());
  if (!event) return 1;
  // Tested before the "ok" case, so a closing licence event gives 2 whatever its own status is.
  if (event->step() == "license") return 2;
  if (event->status() == "ok" && event->step() == command) return 0;
  return 1;
}

bool FakeSetupRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, const std::string&,
                          LineHandler line, FinishedHandler finished) {
  calls.push_back({executable, arguments, environment});
  auto module = std::find(arguments.begin(), arguments.end(), SetupFlow::moduleName);
  // The call is already recorded, but neither handler is called when no command follows the module
  // name.
  if (module == arguments.end() || module + 1 == arguments.end()) return false;
  const std::string command = *(module + 1);
  const bool probe = command == "models" &&
                     std::find(arguments.begin(), arguments.end(), "--accept-license") == arguments.end();
  const std::string key = probe ? "models-license" : command;
  const int run = ++counts_[key];
  const auto lines = fixtureLines(key, run);
  if (hold == command && !probe) {
    // A held run keeps back its last line. Writing i + 1 < size avoids the wrap that size - 1
    // would give on an empty fixture.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) line(lines[i]);
    pending_ = std::move(finished);
    return true;
  }
  for (const auto& text : lines) line(text);
  finished(statusFor(lines, command));
  return true;
}

void FakeSetupRunner::cancel() {
  ++cancels;
  if (!pending_) return;
  // The member is emptied before the call, so `holding` is already false inside the handler, and a
  // new held run started there keeps its own handler.
  auto finished = std::move(pending_);
  pending_ = nullptr;
  finished(15);
}

}  // namespace tavrin
