/*
 * Keeps recordings that could not be written out and calls `finish` on their writers again until
 * it yields a frame count. `wait` adds to the list and starts the timer, `retry` takes out what
 * has finished and then reports it, and `giveUp` reports the rest as incomplete and empties the
 * list.
 */
#include "controller/recording_room_wait.h"

#include <cmath>
#include <cstdio>

namespace tavrin {

namespace {

constexpr double kRetrySeconds = 1.0;

// At 16000 frames a second, 40000 frames read "2.5 s".
std::string seconds(std::int64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", double(frames) / 16000.0);
  return text;
}

}  // namespace

RecordingRoomWait::RecordingRoomWait(DiagnosticsLog& log, Ended ended) : log_(log), ended_(std::move(ended)) {}

// The timer's callback holds a bare `this`, so it has to stop before the object goes.
RecordingRoomWait::~RecordingRoomWait() { timer_.invalidate(); }

std::string RecordingRoomWait::waitingHint(std::int64_t frames) {
  return seconds(frames) + " of your recording wait in memory: free up space to keep them";
}

void RecordingRoomWait::wait(std::shared_ptr<LongCaptureWriter> writer, FailedTake take) {
  mainThread_.check("RecordingRoomWait");
  log_.log(DiagnosticLevel::warn, "recording", "room-wait",
           {{"id", DiagnosticValue::s(take.logID)},
            {"waiting_s", DiagnosticValue::d(double(writer->waitingFrames()) / 16000.0)},
            {"on_disk_s", DiagnosticValue::d(double(writer->frameCount() - writer->waitingFrames()) / 16000.0)}});
  waits_.push_back(Wait{std::move(writer), std::move(take)});
  // One timer serves the whole list; a second take just joins it.
  if (!timer_.isValid()) timer_ = platform::RunLoop::main().scheduleRepeating(kRetrySeconds, [this] { retry(); });
}

bool RecordingRoomWait::finished(Wait& wait) {
  const auto frames = wait.writer->finish();
  if (!frames) return false;
  // The count must be stored before `retry` copies the take for the handler.
  wait.take.captureFrames = *frames;
  log_.log(DiagnosticLevel::info, "recording", "room-returned",
           {{"id", DiagnosticValue::s(wait.take.logID)}, {"frames", DiagnosticValue::i(*frames)}});
  wait.writer.reset();
  return true;
}

void RecordingRoomWait::retry() {
  mainThread_.check("RecordingRoomWait");
  // A handler may start another wait: take the list first.
  std::vector<FailedTake> done;
  std::erase_if(waits_, [&](Wait& wait) {
    if (!finished(wait)) return false;
    done.push_back(wait.take);
    return true;
  });
  if (waits_.empty()) timer_.invalidate();
  // Told once the list is settled, so `waiting` already answers for the rest.
  for (const auto& take : done) {
    if (ended_) ended_(take, true);
  }
}

void RecordingRoomWait::giveUp() {
  mainThread_.check("RecordingRoomWait");
  retry();
  for (auto& wait : waits_) {
    // Both counts come from the writer, so they are read before it is released below. With 48000
    // frames of which 16000 wait, the log says 1 s lost and 2 s on disk.
    const std::int64_t lost = wait.writer->waitingFrames();
    const std::int64_t kept = wait.writer->frameCount() - lost;
    log_.log(DiagnosticLevel::warn, "recording", "lost",
             {{"id", DiagnosticValue::s(wait.take.logID)},
              {"reason", DiagnosticValue::s("disk-full")},
              {"lost_s", DiagnosticValue::d(double(lost) / 16000.0)},
              {"on_disk_s", DiagnosticValue::d(double(kept) / 16000.0)}});
    wait.writer.reset();
    if (ended_) ended_(wait.take, false);
  }
  waits_.clear();
  timer_.invalidate();
}

}  // namespace tavrin
