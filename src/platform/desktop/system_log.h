// The system note sink: where short free-form status notes go when notes are
// switched on (the stand-in for the platform's system log). Each note is
// written to standard error as "tavrin[<pid>] <note>" and the most recent ones
// are kept in memory so tests can read them back.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/guarded.h"

namespace tavrin::platform {

class SystemLog {
 public:
  static constexpr std::size_t keptNotes = 256;

  static SystemLog& shared();

  void write(const std::string& note);
  std::vector<std::string> notes() const;
  // Standard error stays quiet while false (tests that only read `notes`).
  void setEchoToStandardError(bool echo);
  void clear();

 private:
  struct State {
    std::deque<std::string> notes;
    bool echo = true;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
