// CorrectionLearnerChecks: the mac-features self-test's nine checks of the
// correction learner, in memory. Each check compares the learned pairs,
// written "wrong=right" in the learner's order, with a fixed list; a check of
// several calls makes a later call only when the earlier ones held. Nothing
// here throws. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "selftest/feature_check_table.h"

namespace tavrin {

class CorrectionLearnerChecks {
 public:
  // The learner's pairs for one edit, each as "wrong=right".
  static std::vector<std::string> pairs(std::string_view dictated, std::string_view corrected);
  static void run(FeatureCheckTable& table);
};

}  // namespace tavrin
