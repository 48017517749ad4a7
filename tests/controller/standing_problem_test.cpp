// A standing problem against the statuses that follow it: a later status
// replaces it (the user sees what just happened), but while it holds it stands
// in for the idle "Ready" line, and clearing it leaves a later status alone.
#include "controller/status_presenter.h"
#include "controller_fixture.h"

namespace tavrin::testing {
namespace {

// Sample lines in the order headline, hint, tone, action. The action is the name that a click on
// the status runs; nullopt means the line has none.
const StatusBase repair{"Tavrin needs a repair", "Click here to run setup again", StatusTone::problem, "showSetup"};
const StatusBase needsEditor{"Test needs a text window", "Open one and click in it", StatusTone::problem, std::nullopt};
const StatusBase failedTake{"Couldn't type that", "Please try again", StatusTone::problem, std::nullopt};
const StatusBase ready{"Ready", "Tap Right Command to dictate", StatusTone::ready, std::nullopt};
const StatusBase typed{"Typed", "Tap Right Command to dictate", StatusTone::ready, std::nullopt};

// Sends a line the way ordinary code reports a status, all four parts at once. It never touches
// the held problems, which go through holdProblem and clearProblem.
void show(Dictation& controller, const StatusBase& line) {
  controller.refresh(line.headline, line.hint, line.tone, line.action);
}

// Joins the parts as the status line does, giving for example "Typed — Tap Right Command to
// dictate".
std::string statusOf(const StatusBase& line) { return line.headline + " — " + line.hint; }

TEST_F(ControllerTest, ALaterStatusReplacesAStandingProblemAndReadyShowsItAgain) {
  struct Case {
    const char* name;
    ProblemHolder holder;
    StatusBase problem;
  };
  const Case cases[] = {
      {"setup needs a repair", ProblemHolder::setup, repair},
      {"the check needs a text window", ProblemHolder::syntheticCheck, needsEditor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case, so a problem held in one cannot show in the next.
    Dictation& controller = make();
    // Two saved recordings add a suffix and an action to the idle line. While the problem holds,
    // neither may appear.
    controller.services.capture.unresolvedRecoveryCount = [] { return 2; };
    controller.holdProblem(c.holder, c.problem);
    EXPECT_EQ(controller.statusLine.status, statusOf(c.problem));
    EXPECT_EQ(controller.presenter().toolTip(), "Tavrin · " + statusOf(c.problem));

    // Each later status is shown as it is.
    for (const StatusBase& later : {failedTake, typed}) {
      show(controller, later);
      EXPECT_EQ(controller.statusLine.status, statusOf(later));
      EXPECT_EQ(controller.statusLine.tone, later.tone);
      EXPECT_EQ(controller.presenter().statusMenu().header.headline, later.headline);
    }

    // The idle line is where the problem stands while it holds.
    show(controller, ready);
    EXPECT_EQ(controller.statusLine.status, statusOf(c.problem));
    EXPECT_EQ(controller.statusLine.tone, StatusTone::problem);
    EXPECT_EQ(controller.statusLine.action, c.problem.action);
    // A refresh without arguments must not bring the idle line back while the problem holds.
    controller.refresh();
    EXPECT_EQ(controller.statusLine.headline, c.problem.headline);

    // Only its holder clears it; then the idle line is "Ready" again.
    const ProblemHolder other = c.holder == ProblemHolder::setup ? ProblemHolder::syntheticCheck : ProblemHolder::setup;
    // Clearing in the name of the other holder, which holds nothing here, must leave the problem
    // in place.
    controller.clearProblem(other);
    EXPECT_EQ(controller.statusLine.headline, c.problem.headline);
    controller.clearProblem(c.holder);
    // With nothing held, the full idle line appears: the usual hint, the count from the service,
    // and the action that opens the saved recordings.
    EXPECT_EQ(controller.statusLine.status, "Ready — Tap Right Command to dictate · 2 saved recordings to review");
    EXPECT_EQ(controller.statusLine.action, std::optional<std::string>("manageFailedAudio"));
  }
}

TEST_F(ControllerTest, ClearingAStandingProblemLeavesALaterStatusAlone) {
  Dictation& controller = make();
  controller.holdProblem(ProblemHolder::setup, repair);
  show(controller, failedTake);
  // At this moment the line shows the failed take, not the problem. Clearing must therefore leave
  // the text alone, and the next "Ready" is shown plainly because nothing is held any more.
  controller.clearProblem(ProblemHolder::setup);
  EXPECT_EQ(controller.statusLine.status, statusOf(failedTake));
  show(controller, ready);
  EXPECT_EQ(controller.statusLine.status, statusOf(ready));
}

TEST_F(ControllerTest, TheLatestStandingProblemShowsAndTheOtherReturnsWhenItClears) {
  Dictation& controller = make();
  controller.holdProblem(ProblemHolder::setup, repair);
  controller.holdProblem(ProblemHolder::syntheticCheck, needsEditor);
  EXPECT_EQ(controller.statusLine.headline, needsEditor.headline);
  // The setup problem was covered, not dropped. It returns together with its action, so a click on
  // it still works.
  controller.clearProblem(ProblemHolder::syntheticCheck);
  EXPECT_EQ(controller.statusLine.headline, repair.headline);
  EXPECT_EQ(controller.statusLine.action, repair.action);

  // A holder's second problem replaces its first.
  const StatusBase finish{"Finish setting up Tavrin", "Click here to open setup", StatusTone::problem, "showSetup"};
  controller.holdProblem(ProblemHolder::setup, finish);
  EXPECT_EQ(controller.statusLine.headline, finish.headline);
  // One clear is enough after two problems from the same holder. If they were stacked, the repair
  // line would come back here instead of "Ready".
  controller.clearProblem(ProblemHolder::setup);
  EXPECT_EQ(controller.statusLine.headline, "Ready");
}

TEST_F(ControllerTest, ClickingAStandingProblemRunsItsAction) {
  Dictation& controller = make();
  int setups = 0;
  // The problem carries only the action's name, and the controller looks up the function
  // registered under it.
  controller.registerAction("showSetup", [&setups] { ++setups; });
  controller.holdProblem(ProblemHolder::setup, repair);
  show(controller, failedTake);
  show(controller, ready);
  // The problem was replaced by a failed take and came back with the idle line. The click must run
  // its action once, which proves that the action returned along with the text.
  controller.statusClicked();
  EXPECT_EQ(setups, 1);
}

}  // namespace
}  // namespace tavrin::testing
