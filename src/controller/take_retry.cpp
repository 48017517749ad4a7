// Retrying a kept recording: the recording becomes the current take without
// a microphone, a take folder or a target application, and its text comes
// back as an offer in the "Recovered transcript" panel instead of being typed.
// The recording itself is never touched by a retry.
#include <sys/stat.h>

#include <set>

#include "capture/recovery_store.h"
#include "controller/take_session.h"
#include "text/ui/text_panels.h"
#include "platform/ui/application.h"
#include "platform/unicode.h"

namespace tavrin {

namespace fs = std::filesystem;

void TakeSession::retryFailedAudio(const fs::path& audio) {
  mainThread_.check("TakeSession");
  beginRetry(audio);
  request_.begin();
}

void TakeSession::beginRetry(const fs::path& audio) {
  d_.take.renew();
  // One whole-file request: the live-piece run an earlier long take left must not claim it.
  progressive_.begin(false);
  delivery_.prepare(std::nullopt, TextDelivery::Practice::none);
  captureFrames_.reset();
  audioURL_ = audio;
  folder_.reset();
  audioValidated_ = true;
  d_.recovery.startRetry(audio);
  retriedAudio_ = audio;
  struct stat info {};
  const std::int64_t bytes = ::lstat(audio.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
  d_.diag.log(DiagnosticLevel::info, "recovery", "retry",
              {{"id", DiagnosticValue::s(recoveryID(d_.recovery, audio))},
               {"request", DiagnosticValue::s(d_.take.id().string())},
               {"bytes", DiagnosticValue::i(bytes)},
               {"model_ready", DiagnosticValue::b(engine_.workerReady())}});
  d_.take.setOutcome(TakeOutcome::transcribing);
  d_.take.markTranscriptionStarted(now());
  engine_.resetRestartBudget();
}

void TakeSession::retryRecovered(const std::string& text) {
  if (retriedAudio_) {
    std::set<std::string> resolved = resolvedRecoveryAudio(d_.preferences);
    resolved.insert(recoveryKey(*retriedAudio_));
    setResolvedRecoveryAudio(d_.preferences, resolved);
    retriedAudio_.reset();
  }
  d_.refresh("Text recovered", "Copy it from History", StatusTone::ready, std::string("showHistory"));
  if (d_.isPreview() || d_.checks.testing) return;
  d_.diag.log(DiagnosticLevel::info, "paste", "outcome",
              {{"id", DiagnosticValue::s(logID())},
               {"result", DiagnosticValue::s("recovery-dialog")},
               {"chars", DiagnosticValue::i(static_cast<std::int64_t>(platform::graphemeCount(text)))}});
  const TextPanels::Panel panel = TextPanels::build("Recovered transcript",
                                                    "Nothing was pasted. Close keeps this text available through "
                                                    "Copy last transcript. Original audio remains in Recovery "
                                                    "until Discard.",
                                                    text, TextPanels::Editing::readOnly);
  panel.alert->addButton("Copy");
  panel.alert->addButton("Close");
  platform::Application::shared().activate();
  if (panel.alert->runModal() == platform::ModalResponse::alertFirstButtonReturn &&
      d_.services.take.copyLastTranscript) {
    d_.services.take.copyLastTranscript();
  }
}

}  // namespace tavrin
