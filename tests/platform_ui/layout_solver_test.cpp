/*
 * Checks a constraint solver by giving it small systems whose answers can be worked out by hand.
 * Constraints go in one at a time and each reports a status; updateVariables then puts the
 * solution into the variables, so it has to run before value() is read. A constraint without a
 * priority is required and is refused if it can't hold, while one with a lower number is a wish
 * that may be missed. The tests also take constraints out again, steer a variable through
 * suggested values and repeat a run to compare results.
 */
#include "platform/ui/layout_solver.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

using R = Relation;

TEST(LayoutSolver, RequiredEqualitiesAndInequalities) {
  LayoutSolver s;
  LayoutVariable left("left"), width("width"), right("right");
  ASSERT_EQ(s.addConstraint({right, R::equal, left + width}), SolverStatus::ok);
  ASSERT_EQ(s.addConstraint({left, R::equal, 10.0}), SolverStatus::ok);
  ASSERT_EQ(s.addConstraint({width, R::greaterOrEqual, 50.0}), SolverStatus::ok);
  ASSERT_EQ(s.addConstraint({right, R::lessOrEqual, 200.0}), SolverStatus::ok);
  // A wish at priority 250 for 500, which the required limits don't allow: with left at 10 and
  // right at most 200, width ends at 190, as near to 500 as it can get.
  ASSERT_EQ(s.addConstraint({width, R::equal, 500.0, 250}), SolverStatus::ok);
  s.updateVariables();
  EXPECT_DOUBLE_EQ(left.value(), 10);
  EXPECT_DOUBLE_EQ(width.value(), 190);
  EXPECT_DOUBLE_EQ(right.value(), 200);
}

// Higher priorities win outright, whatever the size of the lower errors.
struct PriorityCase {
  const char* name;
  double highPriority;
  double lowPriority;
  double expected;
};

class PriorityTies : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityTies, HigherPriorityWins) {
  const auto& c = GetParam();
  LayoutSolver s;
  LayoutVariable x("x");
  // One constraint pulls towards 100 against three that pull towards 0. At equal priority the
  // errors add up: x = 0 costs 100 and x = 100 costs 300, so 0 wins outright rather than an
  // average such as 25. At 751 against 750 the count no longer matters.
  ASSERT_EQ(s.addConstraint({x, R::equal, 100.0, c.highPriority}), SolverStatus::ok);
  // Three constraints at the lower level pull together towards 0.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.addConstraint({x, R::equal, 0.0, c.lowPriority}), SolverStatus::ok);
  s.updateVariables();
  EXPECT_NEAR(x.value(), c.expected, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PriorityTies,
                         ::testing::Values(PriorityCase{"high over low", 751, 750, 100},
                                           PriorityCase{"low outnumbers at same level", 250, 250, 0},
                                           PriorityCase{"hugging loses to compression", 750, 250, 100},
                                           PriorityCase{"fitting compression loses to anything", 51, 50, 100}));

TEST(LayoutSolver, ConflictingRequiredConstraintIsRefusedAndLeavesNoTrace) {
  LayoutSolver s;
  LayoutVariable w("w");
  ASSERT_EQ(s.addConstraint({w, R::greaterOrEqual, 100.0}), SolverStatus::ok);
  // Both refused constraints contradict the required minimum of 100. If either left something
  // behind, the wish for 120 could not be met, and the count would be more than the two accepted
  // ones.
  EXPECT_EQ(s.addConstraint({w, R::equal, 50.0}), SolverStatus::unsatisfiable);
  EXPECT_EQ(s.addConstraint({w, R::lessOrEqual, 20.0}), SolverStatus::unsatisfiable);
  ASSERT_EQ(s.addConstraint({w, R::equal, 120.0, 500}), SolverStatus::ok);
  s.updateVariables();
  EXPECT_DOUBLE_EQ(w.value(), 120);
  EXPECT_EQ(s.constraintCount(), 2u);
}

TEST(LayoutSolver, RemovingAConstraintRestoresTheEarlierSolution) {
  LayoutSolver s;
  LayoutVariable x("x");
  ASSERT_EQ(s.addConstraint({x, R::equal, 10.0, 250}), SolverStatus::ok);
  LayoutSolver::ConstraintId id = 0;
  // The id is handed back through the pointer and is the handle for removal. While this minimum is
  // in place, the wish for 10 gives way to 40.
  ASSERT_EQ(s.addConstraint({x, R::greaterOrEqual, 40.0}, &id), SolverStatus::ok);
  s.updateVariables();
  EXPECT_DOUBLE_EQ(x.value(), 40);
  ASSERT_EQ(s.removeConstraint(id), SolverStatus::ok);
  s.updateVariables();
  EXPECT_DOUBLE_EQ(x.value(), 10);
  // An id is good for one removal; the second try reports it as unknown.
  EXPECT_EQ(s.removeConstraint(id), SolverStatus::unknown);
}

TEST(LayoutSolver, EditVariablesFollowSuggestionsWithinRequiredBounds) {
  LayoutSolver s;
  LayoutVariable width("width"), half("half");
  ASSERT_EQ(s.addConstraint({half * 2.0, R::equal, width}), SolverStatus::ok);
  ASSERT_EQ(s.addConstraint({width, R::lessOrEqual, 500.0}), SolverStatus::ok);
  ASSERT_EQ(s.addEditVariable(width, 999), SolverStatus::ok);
  EXPECT_EQ(s.addEditVariable(width, 999), SolverStatus::duplicate);
  // An edit variable must stay below the required level: 999 is accepted above, 1000 is not.
  EXPECT_EQ(s.addEditVariable(half, 1000), SolverStatus::badStrength);
  // Suggested width and expected half. 640 is held at the limit of 500, so half is 250; the 30
  // after it shows that a later suggestion gets away from the limit again.
  const std::pair<double, double> cases[] = {{100, 50}, {640, 250}, {30, 15}};
  for (auto [suggest, expected] : cases) {
    ASSERT_EQ(s.suggestValue(width, suggest), SolverStatus::ok);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(half.value(), expected) << suggest;
  }
  ASSERT_EQ(s.removeEditVariable(width), SolverStatus::ok);
  EXPECT_EQ(s.suggestValue(width, 10), SolverStatus::unknown);
}

TEST(LayoutSolver, SameCallsGiveTheSameValues) {
  auto run = [] {
    LayoutSolver s;
    std::vector<LayoutVariable> xs;
    // The twenty variables share one name and must still be separate, or x >= x + 3 could never
    // hold.
    for (int i = 0; i < 20; ++i) xs.emplace_back("x");
    for (int i = 1; i < 20; ++i) {
      s.addConstraint({xs[i], R::greaterOrEqual, xs[i - 1] + 3.0});
      // The 19 gaps need at least 19 * 3 = 57 of the 100, which leaves 43 to share out. Any split
      // of it gives the same total error, so many solutions are equally good and the solver has to
      // pick the same one on each run.
      s.addConstraint({xs[i], R::equal, xs[i - 1], 250});  // ties on purpose
    }
    s.addConstraint({xs[0], R::equal, 0.0});
    s.addConstraint({xs[19], R::equal, 100.0});
    s.updateVariables();
    std::vector<double> out;
    for (auto& x : xs) out.push_back(x.value());
    return out;
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace tavrin::platform
