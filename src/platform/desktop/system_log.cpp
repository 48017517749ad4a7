#include "platform/desktop/system_log.h"

#include <unistd.h>

#include <cstdio>

namespace tavrin::platform {

SystemLog& SystemLog::shared() {
  static SystemLog log;
  return log;
}

void SystemLog::write(const std::string& note) {
  std::lock_guard lock(mutex_);
  notes_.push_back(note);
  if (notes_.size() > keptNotes) notes_.pop_front();
  if (!echo_) return;
  std::fprintf(stderr, "tavrin[%d] %s\n", static_cast<int>(::getpid()), note.c_str());
  std::fflush(stderr);
}

std::vector<std::string> SystemLog::notes() const {
  std::lock_guard lock(mutex_);
  return {notes_.begin(), notes_.end()};
}

void SystemLog::setEchoToStandardError(bool echo) {
  std::lock_guard lock(mutex_);
  echo_ = echo;
}

void SystemLog::clear() {
  std::lock_guard lock(mutex_);
  notes_.clear();
}

}  // namespace tavrin::platform
