// Setup event lines: which lines are events, the fields taken and the marks.
#include <gtest/gtest.h>

#include <cmath>

#include "setup/setup_event.h"
#include "setup/setup_phase.h"

namespace tavrin {
namespace {

struct LineCase {
  const char* line;
  bool event;
};

TEST(SetupEventTest, OnlyObjectsWithAStepAndAKnownStatusAreEvents) {
  // The whole line must be one JSON object. An array around an event, a second object after it, a
  // missing brace or the invalid UTF-8 byte 0xff each refuse the line. Status is matched by case,
  // so ok passes and OK does not, and a step that is a number does not count as a step.
  const LineCase cases[] = {
      {R"({"step": "check", "status": "ok"})", true},
      {R"({"step": "check", "status": "progress", "pct": 3})", true},
      {R"({"step": "x", "status": "start"})", true},
      {R"({"step": "x", "status": "error"})", true},
      {"{\"step\": \"x\", \"status\": \"ok\"}\r", true},  // a CR left by the runner is white space
      {R"({"step": "x", "status": "OK"})", false},
      {R"({"step": "x", "status": "done"})", false},
      {R"({"step": 3, "status": "ok"})", false},
      {R"({"status": "ok"})", false},
      {R"({"step": "x"})", false},
      {R"({"step": "x", "status": null})", false},
      {R"([{"step": "x", "status": "ok"}])", false},
      {R"("check")", false},
      {"", false},
      {"Traceback (most recent call last):", false},
      {"{\"step\": \"x\", \"status\": \"ok\"", false},
      {"{\"step\": \"x\xff\", \"status\": \"ok\"}", false},
      {R"({"step": "x", "status": "ok"} {"step": "y", "status": "ok"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetupEvent::parse(c.line).has_value(), c.event) << c.line;
  }
}

TEST(SetupEventTest, FieldsOfTheWrongTypeReadAsAbsent) {
  // Step and status are good, so the line is still an event: a wrongly typed optional field is
  // dropped on its own, and the unknown x does no harm.
  auto event = SetupEvent::parse(
      R"({"step": "models", "status": "progress", "pct": "42", "detail": 7, "level": 1, "data": [1], "x": 1})");
  ASSERT_TRUE(event);
  EXPECT_FALSE(event->pct());
  EXPECT_EQ(event->detail(), "");
  EXPECT_FALSE(event->level());
  EXPECT_FALSE(event->data());

  // The number is taken as it stands, not held to 100, so 150 stays 150. The last entry is 2 to
  // the power 64, one more than an unsigned 64-bit integer holds, and must still come through as a
  // double.
  const std::pair<const char*, std::optional<double>> pcts[] = {
      {"42.5", 42.5}, {"100", 100.0}, {"150", 150.0}, {"null", std::nullopt}, {"-1e400", std::nullopt},
      {"1e999", std::nullopt}, {"18446744073709551616", 18446744073709551616.0}};
  for (const auto& [text, expected] : pcts) {
    // The literal is spliced in as text, because building it through a Json value would lose the
    // overflowing ones before the parser saw them.
    auto parsed = SetupEvent::parse(std::string(R"({"step":"a","status":"progress","pct":)") + text + "}");
    if (!parsed) {
      // An overflowing literal may be refused by the reader as a whole: then it is no event at all.
      EXPECT_FALSE(expected) << text;
      continue;
    }
    EXPECT_EQ(parsed->pct(), expected) << text;
  }
}

TEST(SetupEventTest, TheMarkFollowsStatusThenLevel) {
  // Error and ok decide part of the mark before level is looked at: error with skip is still a
  // cross, and ok with warn still a tick. Skip turns ok into a dash but leaves progress a dot,
  // while warn turns progress and start into an exclamation mark.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"error", "skip", "\u2717"}, {"ok", "skip", "\u2013"},      {"ok", "warn", "\u2713"},
      {"ok", nullptr, "\u2713"},   {"progress", "warn", "!"},    {"start", "warn", "!"},
      {"progress", "skip", "\u25CF"}, {"start", nullptr, "\u25CF"},
  };
  for (const auto& [status, level, mark] : cases) {
    std::string line = std::string(R"({"step":"s","status":")") + status + "\"";
    // Without a level the field is left out of the line, not written as null.
    if (level != nullptr) line += std::string(R"(,"level":")") + level + "\"";
    line += "}";
    auto event = SetupEvent::parse(line);
    ASSERT_TRUE(event) << line;
    EXPECT_EQ(event->symbol(), mark) << line;
  }
}

TEST(SetupPhaseTest, TablesHangTogether) {
  EXPECT_EQ(title(SetupPhase::model), "Install");
  EXPECT_EQ(step(SetupPhase::config), SetupStep::install);
  EXPECT_FALSE(step(SetupPhase::done));
  EXPECT_FALSE(command(SetupPhase::done));
  EXPECT_EQ(title(SetupPhase::done), "You're ready");
  // Raw values outside the tables give nothing instead of a cast to an enum value that does not
  // exist.
  EXPECT_FALSE(setupPhaseFromRaw(7));
  EXPECT_FALSE(setupStepFromRaw(4));
  EXPECT_FALSE(setupInstallStageFromRaw(3));
  EXPECT_FALSE(setupStepStateFromRaw("Done"));
  EXPECT_EQ(setupStepStateFromRaw("skipped"), SetupStepState::skipped);
  // The sum catches a phase that is left out of every step or listed under two. Install alone
  // holds three of the six.
  int listed = 0;
  for (SetupStep s : allSetupSteps) {
    auto members = phases(s);
    EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
    listed += static_cast<int>(members.size());
  }
  EXPECT_EQ(listed, 6);  // every phase but done
  EXPECT_EQ(phases(SetupStep::install),
            (std::vector<SetupPhase>{SetupPhase::engine, SetupPhase::model, SetupPhase::config}));
}

}  // namespace
}  // namespace tavrin
