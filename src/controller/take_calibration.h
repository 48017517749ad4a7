// TakeCalibration: a take recorded as a calibration sample. At the stop its
// audio is kept as a sample; the request goes out with the language "auto",
// then (when the user chose a language) once more with that language; each
// reply's texts and metrics are written to the sample instead of being typed,
// and the sample's final metadata ends the take. A cancel removes the
// sample; an interruption forgets it. Belongs to a TakeSession and reaches
// the take's parts through it. Main thread only.
#pragma once

#include <string>

#include "engine/worker_reply.h"
#include "platform/json.h"

namespace tavrin {

class TakeSession;

class TakeCalibration {
 public:
  explicit TakeCalibration(TakeSession& session) : session_(session) {}

  // The passage the next sample is read from (from the arming dialog).
  void setPassage(const std::string& label, const std::string& reference);
  // A take starts as a sample in the user's `language`.
  void begin(const std::string& language);
  // Samples can be kept in this application.
  bool available() const;
  // The request language of the pass now due.
  std::string requestLanguage() const;
  // At the stop: keeps the sample; false when it could not be kept (the take is then cancelled).
  bool retain();
  // One reply of the calibration take, result or error.
  void result(const WorkerReply& reply);
  // The take was cancelled, or interrupted.
  void cancelled();
  void interrupted();

 private:
  void finishTake();
  void saveFailed(const std::string& error);

  TakeSession& session_;
  int pass_ = 0;
  std::string language_ = "auto";
  std::string label_ = "custom";
  std::string reference_;
};

}  // namespace tavrin
