// TakeSession's seams for self-tests: the states a press, a stop or a retry
// leaves, set up without a microphone so the take's replies, requests and
// recovery run on them unchanged.
#include "controller/take_session.h"

namespace tavrin {

void TakeSession::stageRecording(const std::filesystem::path& folder, const std::filesystem::path& audio,
                                 std::optional<std::int64_t> frames) {
  mainThread_.check("TakeSession");
  d_.take.renew();
  progressive_.begin(false);
  delivery_.prepare(std::nullopt, TextDelivery::Practice::none);
  writingFailed_ = false;
  captureError_.reset();
  folder_ = folder;
  audioURL_ = audio;
  captureFrames_ = frames;
  audioValidated_ = false;
}

void TakeSession::stageRequest() {
  mainThread_.check("TakeSession");
  audioValidated_ = true;
  d_.setChild(true);
  d_.take.setOutcome(TakeOutcome::transcribing);
  d_.take.markTranscriptionStarted(now());
}

void TakeSession::stageRetry(const std::filesystem::path& audio) {
  mainThread_.check("TakeSession");
  beginRetry(audio);
  d_.setChild(true);
}

void TakeSession::stageLongTake(const std::filesystem::path& folder, std::shared_ptr<LongCaptureWriter> writer) {
  mainThread_.check("TakeSession");
  d_.take.renew();
  delivery_.prepare(std::nullopt, TextDelivery::Practice::none);
  writingFailed_ = false;
  captureError_.reset();
  captureFrames_.reset();
  audioValidated_ = false;
  folder_ = folder;
  audioURL_ = writer->url();
  d_.take.setOutcome(TakeOutcome::recording);
  progressive_.begin(true);
  capture_.stageLongCapture(d_.take.id(), std::move(writer));
}

}  // namespace tavrin
