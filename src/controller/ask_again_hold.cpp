#include "controller/ask_again_hold.h"

namespace tavrin {

AskAgainHold::AskAgainHold(DiagnosticsLog& log, Release release) : log_(log), release_(std::move(release)) {}

AskAgainHold::~AskAgainHold() {
  *alive_ = false;
  cancelTimer();
}

const std::vector<std::string>& AskAgainHold::heldWords() const {
  static const std::vector<std::string> none;
  return held_ ? held_->words : none;
}

void AskAgainHold::cancelTimer() {
  if (!timer_) return;
  timer_->cancel();
  timer_.reset();
}

void AskAgainHold::hold(const std::string& text, const std::vector<std::string>& words) {
  held_ = Held{text, words};
  log_.log(DiagnosticLevel::info, "ask", "hold", {{"unsure_count", DiagnosticValue::i(words.size())}});
  cancelTimer();
  std::weak_ptr<bool> alive = alive_;
  timer_ = platform::RunLoop::main().asyncAfter(askSeconds, [this, alive] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    timer_.reset();
    release();
  });
}

void AskAgainHold::release() {
  cancelTimer();
  if (!held_) return;
  const Held held = std::move(*held_);
  held_.reset();
  clarifying_ = false;
  if (release_) release_(held);
}

void AskAgainHold::drop() {
  cancelTimer();
  held_.reset();
  clarifying_ = false;
}

void AskAgainHold::takeStarts() {
  if (waiting()) {
    cancelTimer();
    clarifying_ = true;
    return;
  }
  drop();
}

}  // namespace tavrin
