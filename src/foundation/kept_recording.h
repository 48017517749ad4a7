// KeptRecording: what keeping a failed take's recording came to. Callers
// decide from `saved` (a retry is on offer) and `folderTaken` (the recovery
// store now owns the take's folder), never from the hint's words; the hint is
// the status line's second sentence, empty when nothing was kept.
#pragma once

#include <string>

namespace tavrin {

struct KeptRecording {
  std::string hint;
  bool saved = false;        // a recording waits for "Click to try again"
  bool folderTaken = false;  // the take's folder must survive its clean-up
};

}  // namespace tavrin
