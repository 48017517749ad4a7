// LocalHistoryListing: the text the history window shows for a history
// document: the entries of the last 7 days (age 0 to 604800 s, both
// included), newest first, each as "createdAt · language", a line break and
// its text, separated by an empty line. It reads only: no pruning, no
// version check, no write. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "text/local_history.h"

namespace tavrin {

class LocalHistoryListing {
 public:
  static constexpr const char* emptyText = "No entries from the last 7 days.";

  // The listed entries, newest first (document order reversed among the kept).
  static std::vector<LocalHistoryEntry> recent(const LocalHistoryDocument& document, double now);
  static std::string text(const LocalHistoryDocument& document, double now);
};

}  // namespace tavrin
