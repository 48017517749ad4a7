// TakeRequest: hands a finished take to the engine worker: the one request
// line per take, the audio copy inside the worker folder (0600), and the
// deadline for the answer. Belongs to a TakeSession and reaches the take's
// parts through it. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/transcription_request.h"
#include "foundation/take_id.h"
#include "platform/json.h"
#include "platform/run_loop.h"

namespace tavrin {

class TakeSession;

class TakeRequest {
 public:
  // A request the worker's pipe would not take.
  static constexpr const char* connectionClosed = "Local model connection closed";

  explicit TakeRequest(TakeSession& session);
  ~TakeRequest();
  TakeRequest(const TakeRequest&) = delete;
  TakeRequest& operator=(const TakeRequest&) = delete;

  // The recording is checked: wait for the worker (starting it) or send.
  void begin();
  // Sends the request once the worker is ready; once per take.
  void send();
  // The take ends: the deadline stops and the worker's copy of the audio goes.
  void forget();

  // ---- For a long take's pieces ----
  // The request facts of the take for a file the worker reads.
  TranscriptionRequest::Facts facts(const std::string& id, const std::string& path) const;
  // The final piece went out as the take's request, with its file.
  void markSubmitted(const std::filesystem::path& file);
  // The take may be sent again (a fallback or a re-send).
  void clearSubmitted() { submitted_.reset(); }
  // The worker's copy is gone already.
  void forgetWorkerAudio() { workerAudio_.reset(); }
  // A request (the whole file or a long take's final piece) could not be
  // written to the worker: the recovery keeps the recording and ends the take.
  void submitFailed(const std::string& error);

 private:
  void armDeadline();
  void workerUnavailable();
  void refuseUnvalidated();
  std::optional<std::string> requestAudioPath(std::string& error);
  platform::Json build(const std::string& path) const;
  void logSubmit(const platform::Json& request) const;

  TakeSession& session_;
  std::optional<TakeId> submitted_;
  std::optional<std::filesystem::path> workerAudio_;
  std::optional<platform::WorkItem> deadline_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
