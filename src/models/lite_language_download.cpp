/*
 * Fetches one Lite language by running the setup tool, then records it in the engine document.
 * `start` checks the request, marks the download as running and launches the tool; output lines
 * leave their last error text in a shared string, which the exit callback passes to `finished`.
 * `downloading_` is the busy flag from launch to exit, and each change of the note is followed by
 * the `changed` hook.
 */
#include "models/lite_language_download.h"

#include "platform/json.h"
#include "setup/setup_flow.h"
#include "setup/setup_process_runner.h"

namespace tavrin {

LiteLanguageDownload::LiteLanguageDownload(const DictationPaths& paths, const EngineFacts& facts,
                                           const LanguageChoices& languages, DiagnosticsLog& log, bool preview,
                                           std::shared_ptr<SetupProcessRunner> runner, Hooks hooks)
    : paths_(paths),
      facts_(facts),
      languages_(languages),
      log_(log),
      preview_(preview),
      runner_(std::move(runner)),
      hooks_(std::move(hooks)) {}

// The exit callback holds this flag weakly and tests it before touching `this`, so an exit that
// arrives after destruction is ignored.
LiteLanguageDownload::~LiteLanguageDownload() { *alive_ = false; }

std::vector<std::string> LiteLanguageDownload::arguments(const std::vector<std::string>& leading,
                                                         const std::string& languages) const {
  std::vector<std::string> arguments = leading;
  for (const std::string& part :
       {std::string("models"), std::string("--json"), std::string("--data-dir"), paths_.setupData(),
        std::string("--repo"), paths_.setupRepo(), std::string("--edition"), std::string("lite"),
        std::string("--lite-languages"), languages, std::string("--accept-license")}) {
    arguments.push_back(part);
  }
  return arguments;
}

bool LiteLanguageDownload::start(const std::string& code) {
  // These refusals leave the note as it was, unlike the one from the `refusal` hook below.
  if (!facts_.isLite() || downloading_ || preview_) return false;
  if (!LanguageChoices::plainCode(code)) return false;
  std::optional<std::string> name;
  // The catalogue lookup supplies the display name and also rejects a code that Lite doesn't
  // offer.
  for (const auto& entry : languages_.liteCatalog()) {
    if (entry.code == code) name = entry.name;
  }
  if (!name) return false;
  // Another run may be writing the engine document: the download waits for it.
  if (const auto refused = hooks_.refusal ? hooks_.refusal() : std::nullopt) {
    note_ = *refused;
    log_.log(DiagnosticLevel::info, "model", "language-download-refused", {{"reason", DiagnosticValue::s(*refused)}});
    if (hooks_.changed) hooks_.changed();
    return false;
  }
  // The tool is given the installed languages plus the new one. With "ta" and "hi" installed and
  // "te" requested, the list is "ta,hi,te".
  std::string list;
  for (const auto& installed : languages_.liteInstalled()) list += installed + ",";
  list += code;
  SetupFlow flow(paths_, runner_);
  const auto [executable, leading] = flow.launcher();
  // Set before the hook and the launch, so a second `start` made from either is turned away.
  downloading_ = code;
  note_ = "Downloading " + *name + "…";
  if (hooks_.changed) hooks_.changed();
  log_.log(DiagnosticLevel::info, "model", "language-download", {{"language", DiagnosticValue::s(code)}});
  auto detail = std::make_shared<std::string>();
  std::weak_ptr<bool> alive = alive_;
  const bool started = runner_->run(
      executable, arguments(leading, list), flow.environment("models"), paths_.setupRepo(),
      [detail](const std::string& line) {
        const auto object = platform::parseJsonObject(line);
        if (!object) return;
        // Lines that aren't JSON, or whose status isn't "error", are skipped; a later error
        // replaces an earlier one.
        if (platform::jsonString(*object, "status") != std::optional<std::string>("error")) return;
        if (auto text = platform::jsonString(*object, "detail")) *detail = *text;
      },
      [this, alive, code = code, name = *name, detail](std::int32_t status) {
        if (auto live = alive.lock(); live && *live) finished(code, name, status, *detail);
      });
  if (!started) {
    downloading_.reset();
    note_ = "Couldn't start the download. Try again.";
    if (hooks_.changed) hooks_.changed();
  }
  return started;
}

void LiteLanguageDownload::finished(const std::string& code, const std::string& name, int status,
                                    const std::string& detail) {
  // Cleared before the hooks run, so they see no download in progress.
  downloading_.reset();
  // The document is edited only after exit status 0. A clean exit followed by an edit that wasn't
  // written takes the failure branch.
  if (status == 0 && LanguageChoices::addLiteLanguage(paths_.engineConfig(), code)) {
    log_.log(DiagnosticLevel::info, "model", "language-added", {{"language", DiagnosticValue::s(code)}});
    note_ = name + " is ready. Pick it under General → Language.";
    if (hooks_.languageAdded) hooks_.languageAdded();
  } else {
    log_.log(DiagnosticLevel::warn, "model", "language-download-failed",
             {{"language", DiagnosticValue::s(code)},
              {"status", DiagnosticValue::i(status)},
              {"detail", DiagnosticValue::s(DiagnosticsLog::redact(detail))}});
    note_ = "Couldn't download " + name + ". Check the internet and try again.";
  }
  if (hooks_.changed) hooks_.changed();
}

}  // namespace tavrin
