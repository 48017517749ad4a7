/*
 * Appends notes to a bounded in-memory queue and, while echo is on, prints them to standard error;
 * one lock covers the queue and the switch.
 */
#include "platform/desktop/system_log.h"

#include <unistd.h>

#include <cstdio>

namespace tavrin::platform {

SystemLog& SystemLog::shared() {
  static SystemLog log;
  return log;
}

void SystemLog::write(const std::string& note) {
  auto state = state_.lock();
  state->notes.push_back(note);
  if (state->notes.size() > keptNotes) state->notes.pop_front();
  if (!state->echo) return;
  // The lock is still held here, so lines from several threads appear in the order their notes
  // were stored.
  std::fprintf(stderr, "tavrin[%d] %s\n", static_cast<int>(::getpid()), note.c_str());
  std::fflush(stderr);
}

std::vector<std::string> SystemLog::notes() const {
  auto state = state_.lock();
  return {state->notes.begin(), state->notes.end()};
}

void SystemLog::setEchoToStandardError(bool echo) {
  auto state = state_.lock();
  state->echo = echo;
}

void SystemLog::clear() {
  auto state = state_.lock();
  state->notes.clear();
}

}  // namespace tavrin::platform
