/*
 * Keeps one unsure result at a time, with a timer that releases it unless a press, a drop or a
 * handover comes first. The held result and the timer together are the state: both set means
 * waiting, a result without a timer means its clarification is under way.
 */
#include "controller/ask_again_hold.h"

#include <system_error>
#include <utility>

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

// The held take's folder goes with the held result.
void AskAgainHold::forget() {
  if (held_ && held_->folder) {
    std::error_code ignored;
    std::filesystem::remove_all(*held_->folder, ignored);
  }
  held_.reset();
}

void AskAgainHold::forgetHeld() { forget(); }

std::optional<AskAgainHold::Held> AskAgainHold::takeHeld() {
  cancelTimer();
  clarifying_ = false;
  return std::exchange(held_, std::nullopt);
}

void AskAgainHold::hold(const std::string& text, const std::vector<std::string>& words,
                        std::optional<std::filesystem::path> folder) {
  // Runs before the assignment, which would otherwise lose the earlier take's path and leave its
  // folder on disk.
  forget();
  held_ = Held{text, words, std::move(folder)};
  log_.log(DiagnosticLevel::info, "ask", "hold", {{"unsure_count", DiagnosticValue::i(words.size())}});
  cancelTimer();
  // The weak pointer lets a late timer call notice that the hold is gone before it touches any
  // member.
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
  // Moved out first, so a callback that starts a new hold does not have it wiped here. The folder
  // is removed only after the callback, which can still read it.
  Held held = std::move(*held_);
  held_.reset();
  clarifying_ = false;
  if (release_) release_(held);
  if (held.folder) {
    std::error_code ignored;
    std::filesystem::remove_all(*held.folder, ignored);
  }
}

void AskAgainHold::drop() {
  cancelTimer();
  forget();
  clarifying_ = false;
}

void AskAgainHold::takeStarts() {
  // A second press during the clarification finds no timer, so it drops the held result and its
  // folder.
  if (waiting()) {
    cancelTimer();
    clarifying_ = true;
    return;
  }
  drop();
}

}  // namespace tavrin
