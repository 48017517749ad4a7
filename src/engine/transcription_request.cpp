// Handing a finished take to the engine worker: the one request line per take,
// its audio copy inside the worker folder, and the deadline for the answer.
#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "engine/take_session.h"
#include "platform/audio/audio_file.h"
#include "text/correction_store.h"
#include "text/text_rule_settings.h"
#include "text/text_rules.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConnectionClosed = "Local model connection closed";

bool hasPrefixFolder(const fs::path& file, const fs::path& folder) {
  const std::string f = file.lexically_normal().string();
  const std::string prefix = folder.lexically_normal().string() + "/";
  return f.size() > prefix.size() && f.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

double TakeSession::audioSeconds(const fs::path& file) {
  const auto opened = platform::AudioFileReader::open(file);
  if (!opened) return 0;
  const auto& reader = *opened;
  const double rate = reader->processingFormat().sampleRate;
  if (!(rate > 0)) return 0;
  return double(reader->length()) / rate;
}

std::string TakeSession::requestLanguage() const { return d_.language(); }

void TakeSession::beginFinalizedTranscription() {
  d_.setChild(true);
  if (!engine_.processingActivity) engine_.beginProcessingActivity();
  armDeadline();
  // A line sink stands in for a running worker (self-tests).
  if (!engine_.worker && !engine_.workerLineSink) {
    d_.diag.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("take")}});
    engine_.startWorker();
    if (!d_.child()) return;  // the start ended the take
    if (!engine_.worker) return workerMissing();
  }
  if (!engine_.workerReady) {
    d_.refresh("Getting ready…", "", StatusTone::busy);
    return;
  }
  sendRequest();
}

// No worker could be started for the take: keep the recording and end the
// take, leaving the worker's own status in place.
void TakeSession::workerMissing() {
  d_.diag.log(DiagnosticLevel::error, "request", "submit-failed",
              {{"id", DiagnosticValue::s(logID())}, {"error", DiagnosticValue::s("Local model session unavailable")}});
  const std::string hint = preserveFailedAudio();
  const bool clarifying = clarifyRequest;
  d_.setChild(false);
  cleanup();
  endProcessing();
  if (clarifying) releaseHeld();
  if (hint == savedHint) d_.refresh("Tavrin couldn't start", hint, StatusTone::problem, "manageFailedAudio");
}

void TakeSession::armDeadline() {
  if (deadline_) deadline_->cancel();
  const double rate = capture_.recordingSampleRate;
  const double seconds = captureFrames && rate > 0 ? double(*captureFrames) / rate : 0;
  const platform::Uuid generation = d_.take.generation;
  std::weak_ptr<bool> alive = alive_;
  deadline_ = platform::RunLoop::main().asyncAfter(requestDeadline(seconds), [this, alive, generation] {
    const auto live = alive.lock();
    if (!live || !*live || d_.take.generation != generation || !d_.child()) return;
    deadline_.reset();
    d_.diag.log(DiagnosticLevel::error, "request", "timeout", {{"id", DiagnosticValue::s(logID())}});
    d_.take.lastOutcome = "transcription-timeout";
    if (deadlinePassed) {
      deadlinePassed();
      return;
    }
    engine_.recoverWorker("Local model timed out");
  });
}

std::optional<std::string> TakeSession::requestAudioPath(std::string& error) {
  if (!engine_.workerDirectory) {
    error = "Local model session unavailable";
    return std::nullopt;
  }
  const fs::path audio = *capture_.audioURL;
  if (hasPrefixFolder(audio, *engine_.workerDirectory)) return audio.string();
  const fs::path destination =
      *engine_.workerDirectory / ("request-" + d_.take.generation.string() + audio.extension().string());
  if (workerRequestAudioURL == destination) return destination.string();
  std::error_code ignored;
  if (workerRequestAudioURL) fs::remove(*workerRequestAudioURL, ignored);
  std::error_code copyError;
  fs::copy_file(audio, destination, fs::copy_options::overwrite_existing, copyError);
  if (copyError) {
    error = copyError.message();
    return std::nullopt;
  }
  if (::chmod(destination.c_str(), 0600) != 0) {
    error = std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
  }
  workerRequestAudioURL = destination;
  return destination.string();
}

platform::Json TakeSession::buildRequest(const std::string& path) const {
  platform::Json request = platform::Json::object();
  request["id"] = d_.take.generation.string();
  request["path"] = path;
  request["language"] = requestLanguage();
  if (d_.paths.supportsMode()) request["mode"] = d_.scriptMode();
  TextRuleRequest take;
  take.calibrationActive = d_.checks.calibrationActive;
  take.testing = d_.checks.testing;
  if (delivery_.target && !delivery_.target->bundleIdentifier.empty()) {
    take.targetBundleID = delivery_.target->bundleIdentifier;
  }
  take.correctionsURL = correctionsURL(d_.paths.data());
  addTextRuleFields(request, TextRuleSettings(d_.preferences, d_.diag).switches(), take);
  if (!d_.checks.calibrationActive && !d_.checks.testing && audioSeconds(*capture_.audioURL) > 30.5) {
    request["long"] = true;
  }
  if (d_.recovery.retryingFailedAudio) request["force_decode"] = true;
  return request;
}

void TakeSession::sendRequest() {
  if (submittedRequestGeneration == d_.take.generation) return;
  if (!engine_.workerReady || !d_.child() || !capture_.audioURL) return;
  if (!audioValidated) {
    d_.diag.log(DiagnosticLevel::warn, "request", "submit-refused",
                {{"id", DiagnosticValue::s(logID())}, {"reason", DiagnosticValue::s("audio-not-validated")}});
    d_.setChild(false);
    const bool clarifying = clarifyRequest;
    cleanup();
    endProcessing();
    d_.take.lastOutcome = "capture-format-failed";
    d_.refresh("Couldn't read your recording", "Please record again", StatusTone::problem);
    if (clarifying) releaseHeld();
    return;
  }
  std::string error;
  const auto path = requestAudioPath(error);
  if (!path) return submitFailed(error);
  const platform::Json request = buildRequest(*path);
  const bool open = engine_.workerLineSink || (engine_.workerInput && engine_.worker && engine_.worker->isRunning());
  if (!open) return submitFailed(kConnectionClosed);
  submittedRequestGeneration = d_.take.generation;
  if (!engine_.writeWorkerLine(request)) return submitFailed(kConnectionClosed);

  const double rate = capture_.recordingSampleRate;
  DiagnosticFields fields = {
      {"id", DiagnosticValue::s(logID())},
      {"language", DiagnosticValue::s(DiagnosticsLog::identifier(request["language"].get<std::string>()))},
      {"mode", DiagnosticValue::s(request.contains("mode") ? request["mode"].get<std::string>() : "default")},
      {"long", DiagnosticValue::b(request.contains("long"))},
      {"retry", DiagnosticValue::b(d_.recovery.retryingFailedAudio.has_value())},
      {"force_decode", DiagnosticValue::b(request.contains("force_decode"))},
      {"calibration", DiagnosticValue::b(d_.checks.calibrationActive)},
      {"code_app", DiagnosticValue::b(request.contains("code_app"))},
      {"wait_s", DiagnosticValue::d(std::chrono::duration<double>(now() - d_.take.transcriptionStarted).count())}};
  if (captureFrames && rate > 0) fields.push_back({"audio_s", DiagnosticValue::d(double(*captureFrames) / rate)});
  d_.diag.log(DiagnosticLevel::info, "request", "submit", fields);
  d_.refresh("Working on it…", "", StatusTone::busy);
}

void TakeSession::submitFailed(const std::string& error) {
  d_.diag.log(DiagnosticLevel::error, "request", "submit-failed",
              {{"id", DiagnosticValue::s(logID())}, {"error", DiagnosticValue::s(DiagnosticsLog::redact(error))}});
  d_.take.lastOutcome = "worker-write-failed";
  // The recovery keeps the recording, ends the take and, through the cleanup
  // hook, types a result held for "say it again".
  engine_.recoverWorker("Local model connection failed");
}

}  // namespace tavrin
