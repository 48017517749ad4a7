// WorkerLineReader: splits the worker's standard output into lines and reads
// each as a JSON object. A line is capped (the largest legitimate reply fits
// well inside it): an over-long line is dropped as it grows, never held whole,
// and reported once with its length. Each chunk is searched for a newline only
// in its own bytes, so a long line costs linear time.
//
// Rules: one reader per worker launch; not thread-safe (the owner's thread only).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tavrin {

class WorkerLineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

  enum class Kind {
    object,      // a JSON object
    ignored,     // an empty line or stray text that does not open an object
    unreadable,  // opens an object but does not parse (bad UTF-8, too deep, cut off)
    tooLong,     // over the cap; the rest of it up to its newline is dropped
  };
  struct Line {
    Kind kind = Kind::ignored;
    platform::Json object;    // set for `object`
    std::size_t length = 0;   // bytes without the newline; for `tooLong`, bytes seen so far
  };

  explicit WorkerLineReader(std::size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  void append(std::string_view chunk);
  // The next whole line, or an over-long one as soon as it crosses the cap.
  std::optional<Line> next();
  void clear();
  // Bytes held for a line not yet whole.
  std::size_t pendingBytes() const { return buffer_.size() - start_; }

 private:
  std::optional<Line> nextInDroppedLine();
  static Line read(std::string_view text);

  std::size_t maxLineBytes_;
  std::string buffer_;
  std::size_t start_ = 0;        // the first byte of the line being gathered
  std::size_t scanned_ = 0;      // bytes before this have no newline
  bool dropping_ = false;        // inside an over-long line, up to its newline
};

}  // namespace tavrin
