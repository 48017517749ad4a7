// StandingProblems: the problems that hold the status line until their holder
// clears them (a setup that needs a repair, a check that needs its editor, a
// take that failed: it stands until the next take or retry begins, a
// recording waiting in memory for disk room).
// A later status replaces one on the line, but while it holds it stands in
// for the idle "Ready" line. Each holder has at most one problem; the latest
// held is shown.
// Owned by the controller; main thread only.
#pragma once

#include <vector>

#include "controller/dictation_state.h"

namespace tavrin {

enum class ProblemHolder { setup, syntheticCheck, lastTake, diskRoom };

class StandingProblems {
 public:
  // Shows `problem` for `holder`, replacing that holder's earlier one.
  void hold(ProblemHolder holder, StatusBase problem);
  // Drops the holder's problem; false when it held none.
  bool clear(ProblemHolder holder);
  // The problem the idle status line shows, or null when none holds.
  const StatusBase* shown() const;
  // The holder's problem, or null.
  const StatusBase* heldBy(ProblemHolder holder) const;

 private:
  struct Held {
    ProblemHolder holder;
    StatusBase problem;
  };
  std::vector<Held> held_;  // oldest first
};

}  // namespace tavrin
