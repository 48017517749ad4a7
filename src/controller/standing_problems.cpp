/*
 * Keeps a list with at most one problem per holder. hold() clears before it appends, so a renewed
 * problem moves to the end, where shown() looks. Returned pointers go into the vector: use them
 * before the next hold() or clear().
 */
#include "controller/standing_problems.h"

#include <algorithm>

namespace tavrin {

void StandingProblems::hold(ProblemHolder holder, StatusBase problem) {
  clear(holder);
  held_.push_back(Held{holder, std::move(problem)});
}

bool StandingProblems::clear(ProblemHolder holder) {
  return std::erase_if(held_, [holder](const Held& held) { return held.holder == holder; }) > 0;
}

const StatusBase* StandingProblems::heldBy(ProblemHolder holder) const {
  for (const Held& held : held_) {
    if (held.holder == holder) return &held.problem;
  }
  return nullptr;
}

const StatusBase* StandingProblems::shown() const { return held_.empty() ? nullptr : &held_.back().problem; }

}  // namespace tavrin
