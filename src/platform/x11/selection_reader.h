// SelectionReader: reads what the owner of an X selection offers, every
// target as bytes, on a connection of its own. Each conversion waits a
// bounded time, large transfers (INCR) included, so an owner that never
// answers costs at most the time given. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

class SelectionReader {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;  // target name, bytes

  explicit SelectionReader(XDisplay& display) : display_(display) {}

  // Every target the owner lists (TARGETS), bar the protocol's own ones; fails
  // when the owner does not answer in `seconds` in all.
  Result<Entries> readAll(Atom selection, double seconds);
  // One target's bytes; fails on a refusal or no answer in `seconds`.
  Result<std::string> convert(Atom selection, Atom target, double seconds);

 private:
  Result<std::string> receiveIncremental(Atom property, double deadline);
  double now() const;

  XDisplay& display_;
};

}  // namespace tavrin::platform::x11
