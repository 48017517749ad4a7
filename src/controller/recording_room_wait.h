// RecordingRoomWait: takes whose disk filled and had no room anywhere when
// they ended. Their samples the disk refused are still in memory, in the
// take's long-capture writer; each second the writer tries to finish, and
// once the disk takes everything the take's recording is handed on to be
// kept as any failed take's is. Quitting tries once more and says in the log
// what never reached the disk. Main thread only; it owns the writers and the
// takes' folders it was given.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "capture/capture_writer.h"
#include "capture/failed_recordings.h"
#include "foundation/diagnostics_log.h"
#include "platform/run_loop.h"
#include "platform/thread_checker.h"

namespace tavrin {

class RecordingRoomWait {
 public:
  // A wait ended: with `whole`, the disk took everything and `take` (with
  // its frames) is on disk; without, the rest was given up at quit.
  using Ended = std::function<void(const FailedTake& take, bool whole)>;

  RecordingRoomWait(DiagnosticsLog& log, Ended ended);
  ~RecordingRoomWait();
  RecordingRoomWait(const RecordingRoomWait&) = delete;
  RecordingRoomWait& operator=(const RecordingRoomWait&) = delete;

  // Keeps `writer` (finished once, refused for want of room) until the disk takes its samples.
  void wait(std::shared_ptr<LongCaptureWriter> writer, FailedTake take);
  bool waiting() const { return !waits_.empty(); }
  // Quitting: a last try; what still waits is lost and logged, the part on
  // disk stays where the take left it.
  void giveUp();

  // The status line's hint for `frames` of 16 kHz audio that wait for room.
  static std::string waitingHint(std::int64_t frames);

 private:
  struct Wait {
    std::shared_ptr<LongCaptureWriter> writer;
    FailedTake take;
  };
  void retry();
  // Finishes a wait whose writer the disk now took whole; false while it still waits.
  bool finished(Wait& wait);

  platform::ThreadChecker mainThread_;  // main thread only: checked in debug builds
  DiagnosticsLog& log_;
  Ended ended_;
  std::vector<Wait> waits_;
  platform::TimerHandle timer_;
};

}  // namespace tavrin
