// SetupFlow: the tool's command lines, its environment and one launch.
#include "setup/setup_flow.h"

namespace tavrin {

// Turns the current command into one process run. The launcher prefix, the per-command arguments
// and a small environment are built from the flow's state, then handed to the runner, whose
// callbacks feed lines to handle() and the exit status to finished(). The head of commands_ names
// the run and stays there until it succeeds, so a relaunch rebuilds its arguments from the current
// flags.
std::pair<std::string, std::vector<std::string>> SetupFlow::launcher() const {
  if (auto uv = paths_.uvBinary()) {
    return {*uv, {"run", "--no-project", "--python", pythonRequest(), "--", "python", "-B", "-m", moduleName}};
  }
  return {"/usr/bin/python3", {"-B", "-m", moduleName}};
}

// uv's managed builds follow the machine's own architecture, and no process
// here runs translated, so one request fits every machine (a macOS build named
// for 64-bit ARM cannot run on Linux).
std::string SetupFlow::pythonRequest() { return "3.12"; }

// The check gets no edition, since its result helps choose one. A licence probe leaves out
// punctuation, source and acceptance, so it cannot agree on the user's behalf.
std::vector<std::string> SetupFlow::arguments(const std::string& command, bool licenseProbe) const {
  const std::string data = setupData();
  std::vector<std::string> list{command, "--json", "--data-dir", data, "--repo", paths_.setupRepo()};
  if (edition_ && command != "check") {
    list.push_back("--edition");
    list.push_back(*edition_);
  }
  if (command == "check" || command == "env") {
    if (punctuation_) list.push_back("--punctuation");
  } else if (command == "models" && !licenseProbe) {
    if (punctuation_) list.push_back("--punctuation");
    // With the lite edition no source is passed, even when useVuduva_ is set.
    if (useVuduva_ && edition_ != "lite") {
      list.push_back("--source");
      list.push_back("vuduva");
    }
    if (licenseAccepted_) list.push_back("--accept-license");
  } else if (command == "config") {
    list.insert(list.end(), {"--app-config", data + "/mac-app.json", punctuation_ ? "--punctuation" : "--no-punctuation"});
    if (forceConfig_) list.push_back("--force");
  } else if (command == "doctor") {
    list.insert(list.end(), {"--quick", "--app-config", data + "/mac-app.json"});
  }
  return list;
}

// Built from scratch: of the process's own environment just TMPDIR is copied across. The token
// goes in for "models" alone, so another command name keeps it out.
std::map<std::string, std::string> SetupFlow::environment(const std::string& command) const {
  std::map<std::string, std::string> env{
      {"HOME", paths_.home()},
      {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
      {"LANG", "en_US.UTF-8"},
      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"PYTHONUNBUFFERED", "1"},
      {"UV_PYTHON_PREFERENCE", "only-managed"},
      {"UV_NO_CONFIG", "1"},
  };
  const auto& process = paths_.environment();
  if (auto tmp = process.find("TMPDIR"); tmp != process.end()) env["TMPDIR"] = tmp->second;
  if (auto uv = paths_.uvBinary()) env["VEMOVANTLE_UV"] = *uv;
  if (command == "models" && useVuduva_ && !token_.empty()) env["HF_TOKEN"] = token_;
  return env;
}

void SetupFlow::launchCommand() {
  if (commands_.empty() || commands_.front().empty()) return;
  const std::string command = commands_.front().front();
  auto [executable, arguments] = launcher();
  const auto tail = this->arguments(command);
  arguments.insert(arguments.end(), tail.begin(), tail.end());
  auto env = environment(command);
  // The kept record holds a masked environment, while env itself still carries the real values for
  // the run.
  lastLaunch_ = SetupLaunch{executable, arguments, mask_.apply(env)};
  // Cleared before the start, so a failure here is not explained with the previous run's output.
  finalEvent_.reset();
  rawTail_.clear();
  running_ = true;
  const bool uv = executable.size() >= 3 && executable.compare(executable.size() - 3, 3, "/uv") == 0;
  report("run", {{"command", DiagnosticValue::s(command)}, {"launcher", DiagnosticValue::s(uv ? "uv" : "python3")}});
  std::weak_ptr<bool> alive = alive_;
  const bool started = runner_->run(
      executable, arguments, env, paths_.setupRepo(),
      [this, alive, command](const std::string& line) {
        if (auto held = alive.lock(); held && *held) handle(line, command);
      },
      [this, alive, command](std::int32_t status) {
        if (auto held = alive.lock(); held && *held) finished(command, status);
      });
  // The environment copy that carried the token goes now; the runner keeps none.
  for (auto& [key, value] : env) std::fill(value.begin(), value.end(), '\0');
  // A run that did not start goes through the same ending as one that exited, with 127 as its
  // status.
  if (!started) finished(command, 127);
}

}  // namespace tavrin
