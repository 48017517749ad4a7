// LiteLanguageDownload: one more Lite language, fetched by the setup tool's
// "models" command and then added to the engine document, after which the
// worker reloads. At most one runs; it is refused while another run may be
// writing the engine document (the model-change refusal). The note is what
// the Model page shows under the language list. Main thread only; lines and
// the exit arrive from the runner on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"
#include "models/language_choices.h"

namespace tavrin {

class SetupProcessRunner;

class LiteLanguageDownload {
 public:
  static constexpr double restartDelaySeconds = 1.5;

  struct Hooks {
    std::function<std::optional<std::string>()> refusal;  // none: never refused
    std::function<void()> changed;                        // the note or the list changed
    std::function<void()> languageAdded;                  // unload, refresh, restart
  };

  LiteLanguageDownload(const DictationPaths& paths, const EngineFacts& facts, const LanguageChoices& languages,
                       DiagnosticsLog& log, bool preview, std::shared_ptr<SetupProcessRunner> runner, Hooks hooks);
  ~LiteLanguageDownload();

  // The Download link of `code`; false when nothing started.
  bool start(const std::string& code);
  const std::optional<std::string>& downloading() const { return downloading_; }
  const std::string& note() const { return note_; }
  // The tool's command line for a download of `languages` (joined by ",").
  std::vector<std::string> arguments(const std::vector<std::string>& leading, const std::string& languages) const;

 private:
  void finished(const std::string& code, const std::string& name, int status, const std::string& detail);

  const DictationPaths& paths_;
  const EngineFacts& facts_;
  const LanguageChoices& languages_;
  DiagnosticsLog& log_;
  bool preview_;
  std::shared_ptr<SetupProcessRunner> runner_;
  Hooks hooks_;
  std::optional<std::string> downloading_;
  std::string note_ = "Each language also understands English words. Add the ones you speak.";
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
