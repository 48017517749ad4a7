#include "engine/worker_line_reader.h"

#include <cstring>

namespace tavrin {

void WorkerLineReader::append(std::string_view chunk) {
  // Drop what earlier lines used before growing, so the buffer holds one line at most.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  buffer_.append(chunk);
}

void WorkerLineReader::clear() {
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
  dropping_ = false;
}

std::optional<WorkerLineReader::Line> WorkerLineReader::next() {
  if (dropping_) return nextInDroppedLine();
  const char* begin = buffer_.data();
  const void* found = std::memchr(begin + scanned_, '\n', buffer_.size() - scanned_);
  if (!found) {
    scanned_ = buffer_.size();
    const std::size_t length = buffer_.size() - start_;
    if (length <= maxLineBytes_) return std::nullopt;
    clear();
    dropping_ = true;
    return Line{Kind::tooLong, {}, length};
  }
  const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
  const std::string_view text(begin + start_, newline - start_);
  start_ = newline + 1;
  scanned_ = start_;
  if (text.size() > maxLineBytes_) return Line{Kind::tooLong, {}, text.size()};
  return read(text);
}

std::optional<WorkerLineReader::Line> WorkerLineReader::nextInDroppedLine() {
  const void* found = std::memchr(buffer_.data(), '\n', buffer_.size());
  if (!found) {
    buffer_.clear();
    return std::nullopt;
  }
  const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
  dropping_ = false;
  start_ = newline + 1;
  scanned_ = start_;
  // The line was reported when it crossed the cap; go on with the next.
  return next();
}

WorkerLineReader::Line WorkerLineReader::read(std::string_view text) {
  if (auto object = platform::parseJsonObject(text)) return Line{Kind::object, std::move(*object), text.size()};
  // Every reply is one object: a line that opens one and fails to parse is a broken
  // reply; anything else (an empty line, stray text) is noise and ignored.
  const auto first = text.find_first_not_of(" \t\r");
  if (first != std::string_view::npos && text[first] == '{') return Line{Kind::unreadable, {}, text.size()};
  return Line{Kind::ignored, {}, text.size()};
}

}  // namespace tavrin
