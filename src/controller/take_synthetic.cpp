// TakeSession's part in the synthetic check: a spoken file becomes the take.
#include "controller/take_session.h"

namespace tavrin {

void TakeSession::stopSynthetic(const platform::RunningApplication& target, const std::filesystem::path& folder,
                                const std::filesystem::path& audio) {
  mainThread_.check("TakeSession");
  d_.take.renew();
  delivery_.prepare(target, TextDelivery::Practice::none);
  writingFailed_ = false;
  captureError_.reset();
  captureFrames_.reset();
  audioValidated_ = false;
  folder_ = folder;
  audioURL_ = audio;
  engine_.resetRestartBudget();
  stop();
}

}  // namespace tavrin
