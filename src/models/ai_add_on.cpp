/*
 * Installs, removes and queries the AI add-on by running the setup tool as a child process and
 * turning its JSON lines into a note, a progress value and a button title. Download and turn-off
 * share one busy flag, so only one of them runs at a time; status queries use a separate runner.
 * Each action sets its state, notifies, starts the tool and settles the state in its finish
 * callback, or at once if the tool did not start. The tool's exit status alone is not trusted: the
 * engine configuration must agree before an action counts as done.
 */
#include "models/ai_add_on.h"

#include <cmath>
#include <cstdio>

#include "models/gemma_config.h"
#include "platform/json.h"
#include "setup/setup_flow.h"
#include "setup/setup_process_runner.h"

namespace tavrin {

AIAddOn::AIAddOn(const DictationPaths& paths, DiagnosticsLog& log, bool preview,
                 std::shared_ptr<SetupProcessRunner> runner, std::shared_ptr<SetupProcessRunner> statusRunner,
                 Hooks hooks)
    : paths_(paths),
      log_(log),
      preview_(preview),
      runner_(std::move(runner)),
      statusRunner_(std::move(statusRunner)),
      hooks_(std::move(hooks)) {}

// Turns off callbacks still held by a runner. They keep only a weak pointer to this flag, so they
// do nothing once it is false or gone.
AIAddOn::~AIAddOn() { *alive_ = false; }

void AIAddOn::notify() {
  if (hooks_.changed) hooks_.changed();
}

std::string AIAddOn::buttonTitle() const {
  if (downloading_) return "Downloading…";
  // Until a status query has answered, `info_` is empty and the model counts as not present.
  return GemmaConfig::aiButtonTitle(GemmaConfig::configured(paths_.engineConfig()), info_ && info_->modelPresent);
}

// The launcher's own leading arguments come first, followed by "gemma", the action and the two
// folder options.
std::vector<std::string> AIAddOn::arguments(const std::vector<std::string>& leading, const std::string& action) const {
  std::vector<std::string> arguments = leading;
  for (const std::string& part : {std::string("gemma"), std::string("--action"), action, std::string("--json"),
                                  std::string("--data-dir"), paths_.setupData(), std::string("--repo"),
                                  paths_.setupRepo()}) {
    arguments.push_back(part);
  }
  return arguments;
}

bool AIAddOn::run(SetupProcessRunner& runner, const std::string& action,
                  std::function<void(const std::string&)> line, std::function<void(int)> finished) {
  SetupFlow flow(paths_, nullptr);
  const auto [executable, leading] = flow.launcher();
  // The callbacks given to this method may capture `this` directly, because the wrappers below
  // check the flag before calling them.
  std::weak_ptr<bool> alive = alive_;
  return runner.run(
      executable, arguments(leading, action), flow.environment("models"), paths_.setupRepo(),
      [alive, line](const std::string& text) {
        if (auto live = alive.lock(); live && *live) line(text);
      },
      [alive, finished](std::int32_t status) {
        if (auto live = alive.lock(); live && *live) finished(status);
      });
}

void AIAddOn::refreshStatus() {
  // Once the add-on is configured the tool is not asked, and `info_` keeps its last value.
  if (preview_ || GemmaConfig::configured(paths_.engineConfig())) return;
  // Shared by both callbacks, so the data outlives this call. Each matching "gemma" line
  // overwrites the one before, and the last one is used when the tool ends.
  auto holder = std::make_shared<std::optional<platform::Json>>();
  const bool started = run(
      *statusRunner_, "status",
      [holder](const std::string& text) {
        const auto object = platform::parseJsonObject(text);
        if (!object || platform::jsonString(*object, "step") != std::optional<std::string>("gemma")) return;
        if (const platform::Json* data = platform::jsonObject(*object, "data")) *holder = *data;
      },
      [this, holder](int) {
        // Without a usable line the earlier status stays and no change is announced. The exit
        // status is not looked at.
        if (!*holder) return;
        const platform::Json& data = **holder;
        // Missing fields count as not installed and no model, but as supported.
        info_ = AIStatus{platform::jsonBool(data, "installed").value_or(false),
                         platform::jsonBool(data, "model_present").value_or(false),
                         platform::jsonBool(data, "supported").value_or(true)};
        notify();
      });
  (void)started;
}

// Turns one output line into a note and updates the progress. For "gemma.model" with status
// "progress", pct 41.6 and detail "2 GB" the note is "Step 2 of 2 · Downloading the AI… 42% · 2
// GB. You can keep using Tavrin." A line that is not JSON, has no step or names an unknown step
// gives nothing and leaves the progress alone.
std::optional<std::string> AIAddOn::installNote(const std::string& line, Progress& progress,
                                                std::string& errorDetail) {
  const auto object = platform::parseJsonObject(line);
  if (!object) return std::nullopt;
  const auto step = platform::jsonString(*object, "step");
  if (!step) return std::nullopt;
  const std::string status = platform::jsonString(*object, "status").value_or("");
  const auto detail = platform::jsonString(*object, "detail");
  // Taken before the step is examined, so an error under an unknown step still reaches the final
  // message. A later error replaces an earlier one.
  if (status == "error" && detail) errorDetail = *detail;
  const auto pct = platform::jsonDouble(*object, "pct");
  std::string percentText;
  if (pct) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " %.0f%%", *pct);
    percentText = buffer;
  }
  const bool progressLine = status == "progress";
  const std::string detailText = progressLine && detail ? " · " + *detail : "";
  std::string note;
  if (*step == "gemma.runtime") {
    note = "Step 1 of 2 · Getting the AI ready…" + percentText + detailText;
  } else if (*step == "gemma.server") {
    note = "Step 2 of 2 · Starting the download…";
  } else if (*step == "gemma.model") {
    note = "Step 2 of 2 · Downloading the AI…" + percentText + detailText;
    if (progressLine) note += ". You can keep using Tavrin.";
  } else {
    return std::nullopt;
  }
  progress.visible = true;
  if (progressLine && pct && *step != "gemma.server") {
    progress.percent = *pct;
  } else {
    // Leaves the progress visible but without a number, for instance on a line with no pct.
    progress.percent.reset();
  }
  return note;
}

void AIAddOn::download() {
  // Without a refusal hook nothing is refused. A refusal changes only the note and leaves the busy
  // flag and progress as they were.
  if (const auto refused = hooks_.refusal ? hooks_.refusal() : std::nullopt) {
    note_ = *refused;
    log_.log(DiagnosticLevel::info, "ai", "download-refused", {{"reason", DiagnosticValue::s(*refused)}});
    return notify();
  }
  if (downloading_ || preview_) return;
  downloading_ = true;
  note_ = "Starting the download…";
  progress_ = Progress{true, std::nullopt};
  log_.log(DiagnosticLevel::info, "ai", "download", {});
  notify();
  // Filled by the line callback and read by the finish callback, so it must outlive this call.
  auto detail = std::make_shared<std::string>();
  const bool started = run(
      *runner_, "install",
      [this, detail](const std::string& text) {
        if (auto note = installNote(text, progress_, *detail)) note_ = *note;
        notify();
      },
      [this, detail](int status) { installFinished(status, *detail); });
  if (started) return;
  // No finish callback is relied on when the start fails, so the state set above is undone here.
  downloading_ = false;
  progress_ = Progress{};
  note_ = "Couldn't start the download. Try again.";
  notify();
}

void AIAddOn::installFinished(int status, const std::string& detail) {
  downloading_ = false;
  progress_ = Progress{};
  // Status 0 with the engine still not configured is handled as a failure.
  if (status == 0 && GemmaConfig::configured(paths_.engineConfig())) {
    log_.log(DiagnosticLevel::info, "ai", "download-done", {});
    note_.clear();
    if (hooks_.added) hooks_.added();
  } else {
    // The log receives the redacted detail, while the note shows the detail itself, or a general
    // message if the tool reported none.
    log_.log(DiagnosticLevel::warn, "ai", "download-failed",
             {{"status", DiagnosticValue::i(status)}, {"detail", DiagnosticValue::s(DiagnosticsLog::redact(detail))}});
    note_ = detail.empty() ? "Couldn't download the AI. Check the internet and try again." : detail;
  }
  notify();
}

void AIAddOn::turnOff() {
  if (const auto refused = hooks_.refusal ? hooks_.refusal() : std::nullopt) {
    note_ = *refused;
    log_.log(DiagnosticLevel::info, "ai", "turn-off-refused", {{"reason", DiagnosticValue::s(*refused)}});
    return notify();
  }
  // The flag is also set by a running download, so the add-on cannot be removed in the middle of
  // an install.
  if (downloading_ || preview_) return;
  downloading_ = true;
  note_ = "Turning the AI off…";
  log_.log(DiagnosticLevel::info, "ai", "turn-off", {});
  notify();
  // The tool's output lines are ignored; only its exit status is used.
  const bool started = run(*runner_, "remove", [](const std::string&) {}, [this](int status) { removeFinished(status); });
  if (started) return;
  downloading_ = false;
  note_ = "Couldn't start. Try again.";
  notify();
}

void AIAddOn::removeFinished(int status) {
  downloading_ = false;
  // The reverse of the install check: the configuration must be gone as well as the status being
  // 0.
  if (status == 0 && !GemmaConfig::configured(paths_.engineConfig())) {
    log_.log(DiagnosticLevel::info, "ai", "turn-off-done", {});
    note_.clear();
    // Not installed, model present, supported, in the order refreshStatus uses. This replaces the
    // old status without asking the tool again.
    info_ = AIStatus{false, true, true};
    if (hooks_.removed) hooks_.removed();
  } else {
    log_.log(DiagnosticLevel::warn, "ai", "turn-off-failed", {{"status", DiagnosticValue::i(status)}});
    note_ = "Couldn't turn the AI off. Try again.";
  }
  notify();
}

}  // namespace tavrin
