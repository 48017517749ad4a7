// TakeReplies: the worker's replies for a take: "ready", stale replies,
// errors by kind, results (exact replacements, the ask-again hold, history,
// the hand-off to delivery) and results without words. Belongs to a
// TakeSession and reaches the take's parts through it. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "controller/ask_again_hold.h"
#include "engine/worker_reply.h"
#include "foundation/diagnostics_log.h"

namespace tavrin {

class TakeSession;

class TakeReplies {
 public:
  explicit TakeReplies(TakeSession& session) : session_(session) {}

  // Every reply object the worker sends; a result counts only for the current take.
  void workerMessage(const platform::Json& object);
  // Types a result released from the ask-again hold.
  void typeReleased(const AskAgainHold::Held& held);
  // Quitting ends the hold: its text goes to the history, or with history off
  // its audio to the recovery store, never nowhere without a log line.
  void keepHeldAtQuit();
  // A result's rule counts: logged (counts only), and a use counted for each
  // learned pair that fired; the settings list then refills.
  void noteTextRules(const platform::Json& result);

 private:
  void readyReply(const WorkerReply& reply);
  void takeReply(const WorkerReply& reply);
  void logReply(const WorkerReply& reply, double latency, bool retry);
  void calibrationReply(const WorkerReply& reply);
  void errorReply(const WorkerReply& reply, bool wasClarify);
  void resultReply(const WorkerReply& reply, bool wasClarify);
  void deliverResult(const WorkerReply& reply, bool wasClarify, bool retry);
  void noWords(const WorkerReply& reply, bool wasClarify, bool retry, bool kept, const std::string& hint,
               bool saved);
  void logNoSpeech(const WorkerReply& reply, DiagnosticLevel level, bool kept, bool deadInput);
  std::function<void()> afterPaste(const std::string& text);
  // The reply without the dropped keys as the worker's last metrics; none when not kept.
  platform::Json* keepMetrics(const platform::Json& reply, std::initializer_list<const char*> dropped);
  // The notice the indicator shows after the next success.
  void showAfterPaste(std::optional<std::string> notice);

  TakeSession& session_;
  // A result's take folder, removed after its paste.
  std::optional<std::filesystem::path> laterFolder_;
};

}  // namespace tavrin
