// CreditScan: the check that no window names an outside maker, model or
// service where the user reads it. `strings` gathers every text a view tree
// shows (tool tips, accessibility labels, field values and placeholders,
// button titles, text views), depth first, leaving out skipped subtrees and,
// unless asked, hidden ones; `hits` reports the texts that contain a listed
// word (case-sensitive, first word in list order, at most one per text).
// Reads views only; main thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace tavrin {

class CreditScan {
 public:
  static const std::array<const char*, 16> words;

  static std::vector<std::string> strings(platform::View& root, bool includeHidden,
                                          const std::vector<const platform::View*>& skip);
  static std::vector<std::string> hits(const std::vector<std::string>& texts,
                                       const std::vector<std::string>& allowing = {});
};

}  // namespace tavrin
