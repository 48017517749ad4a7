/*
 * Drives the support prompter from its schedule to a recorded answer, then checks the snapshot
 * command. The fixture feeds it a settable clock and state flags, and keeps delayed work in a
 * queue that the test runs by hand. Calling start stores the first ask a week ahead; schedule
 * followed by runDelayed, or a direct maybeShow, then decides whether the prompt appears. An
 * answer goes through the window controller to the policy, the log and, for support, the link
 * hook. Results are read back from those places.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/diagnostics_log.h"
#include "support/support_prompt_snapshot.h"
#include "support/support_prompter.h"
#include "support/temp_dir.h"
#include "support_clock.h"

namespace tavrin {
namespace {

using Action = SupportPromptPolicy::Action;
// Seven days of 86,400 seconds, the wait after a first start and after a done answer.
constexpr double kWeek = 604'800;

// A prompter over a private store and log, with a hand-run delay queue.
struct PromptFixture {
  testing::TempDir dir;
  platform::Preferences store{"support.test", dir.path()};
  DiagnosticsLog log{dir / "Logs", true, DiagnosticLevel::info};
  double now = T;
  bool busy = false;
  bool active = true;
  bool preview = false;
  std::optional<double> quietSince;
  std::vector<std::function<void()>> delayed;
  std::vector<std::string> opened;
  // The prompter comes last because it uses the store and log above it, and so it is also
  // destroyed first. The hooks are matched by position: preview, busy, quiet since, active, delay,
  // open, now. Several return bool, so swapping two of those would still compile. They read the
  // fields when called, which lets a test change them after construction.
  SupportPrompter prompter{SupportPromptPolicy(store),
                           SupportPromptHooks{[this] { return preview; }, [this] { return busy; },
                                              [this] { return quietSince; }, [this] { return active; },
                                              [this](double seconds, std::function<void()> work) {
                                                EXPECT_DOUBLE_EQ(seconds, 0.8);
                                                delayed.push_back(std::move(work));
                                              },
                                              [this](const std::string& address) {
                                                opened.push_back(address);
                                                return true;
                                              },
                                              [this] { return now; }},
                           log};

  void runDelayed() {
    // The queue is moved out before the loop, so work that schedules more work cannot disturb the
    // iteration; the new items wait for the next call.
    auto work = std::move(delayed);
    delayed.clear();
    for (auto& w : work) w();
  }
  std::string logText() {
    log.flushSync();
    return testing::readFile(dir / "Logs" / "vemovantle.log");
  }
};

TEST(SupportPrompter, ShowsOnceWhenDueIdleAndQuiet) {
  struct Case {
    const char* name;
    double after;
    bool busy;
    std::optional<double> quietAgo;
    bool active;
    bool shown;
  };
  // Starting at T puts the ask at T + 604,800, so six days (518,400) is too early and seven is
  // just due. A take that ended 60 seconds ago still blocks the prompt and one that ended 90
  // seconds ago does not. With no take at all there is nothing to wait for.
  const Case cases[] = {
      {"six days after the first launch", 6 * 86'400, false, std::nullopt, true, false},
      {"seven days, idle", kWeek, false, std::nullopt, true, true},
      {"a take ended 60 s ago", kWeek, false, 60, true, false},
      {"a take ended 90 s ago", kWeek, false, 90, true, true},
      {"busy", kWeek, true, std::nullopt, true, false},
      {"application not active", kWeek, false, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    f.prompter.start(T);
    f.now = T + c.after;
    f.busy = c.busy;
    f.active = c.active;
    // The hook gives the moment the quiet began, not its length, so the age is subtracted from
    // now.
    if (c.quietAgo) f.quietSince = f.now - *c.quietAgo;
    f.prompter.schedule();
    f.runDelayed();
    EXPECT_EQ(f.prompter.shownThisSession(), c.shown) << c.name;
    EXPECT_EQ(f.prompter.window() != nullptr, c.shown) << c.name;
    EXPECT_EQ(f.logText().find("support   prompt-shown") != std::string::npos, c.shown) << c.name;
  }
}

TEST(SupportPrompter, EachAnswerIsRecordedOnceAndClosingCountsAsDone) {
  struct Case {
    const char* name;
    std::function<void(SupportPromptWindowController&)> answer;
    const char* action;
    double next;
    int linkRequests;
  };
  // A next of 0 marks the answer that sets no new date. Clicking done and then closing checks that
  // the close does not record a second action.
  const Case cases[] = {
      {"support", [](auto& w) { w.supportButton()->performClick(); }, "support", 7'776'000, 1},
      {"done then close", [](auto& w) { w.doneClicked(); w.window().close(); }, "done", kWeek, 0},
      {"close button", [](auto& w) { w.window().performClose(); }, "done", kWeek, 0},
      {"escape", [](auto& w) { w.window().performKeyEquivalent("\x1b"); }, "done", kWeek, 0},
      {"never", [](auto& w) { w.neverClicked(); }, "never", 0, 0},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    // A start one week before T puts the ask exactly at T, so maybeShow(T) is due without any
    // waiting.
    f.prompter.start(T - kWeek);
    ASSERT_TRUE(f.prompter.maybeShow(T)) << c.name;
    c.answer(*f.prompter.window());
    EXPECT_EQ(f.prompter.window(), nullptr) << c.name;
    std::string text = f.logText();
    std::size_t first = text.find("prompt-action action=");
    ASSERT_NE(first, std::string::npos) << c.name;
    EXPECT_EQ(text.find("prompt-action", first + 1), std::string::npos) << c.name << ": one action only";
    EXPECT_NE(text.find(std::string("prompt-action action=") + c.action), std::string::npos) << c.name;
    EXPECT_EQ(f.prompter.policy().lastAction(), c.action);
    if (c.next > 0) {
      EXPECT_EQ(f.prompter.policy().nextAsk(), T + c.next) << c.name;
    }
    if (std::string(c.action) == "never") {
      EXPECT_TRUE(f.prompter.policy().neverAsk());
      EXPECT_EQ(f.prompter.policy().nextAsk(), T) << "never leaves the next ask as it was";
    }
    EXPECT_EQ(f.prompter.linkRequests(), c.linkRequests) << c.name;
    EXPECT_EQ(f.opened.size(), static_cast<std::size_t>(c.linkRequests)) << c.name;
    if (c.linkRequests) {
      // The answer is logged before the link is opened.
      EXPECT_LT(text.find("prompt-action"), text.find("open-support"));
    }
    // Nothing shows it again in this run.
    f.now = T + 1e8;
    // 100,000,000 seconds is beyond even the 90-day wait, so for done and support it is the
    // once-per-run rule that refuses here, not the date.
    EXPECT_FALSE(f.prompter.maybeShow(f.now)) << c.name;
  }
}

TEST(SupportPrompter, PresenterAndPreviewRuns) {
  PromptFixture f;
  f.prompter.start(T - kWeek);
  int presented = 0;
  // A presenter takes the place of the window: the prompt counts as shown and is logged, yet
  // window stays null.
  f.prompter.setPresenter([&] { ++presented; });
  EXPECT_TRUE(f.prompter.maybeShow(T));
  EXPECT_EQ(presented, 1);
  EXPECT_TRUE(f.prompter.shownThisSession());
  EXPECT_EQ(f.prompter.window(), nullptr);
  EXPECT_NE(f.logText().find("prompt-shown"), std::string::npos);

  PromptFixture preview;
  preview.preview = true;
  preview.prompter.start(T);
  // A preview run must leave the store untouched, so start writes no first run date.
  EXPECT_FALSE(preview.store.contains("supportFirstRun"));
  preview.prompter.openSupport();
  // The request is counted although the preview opens nothing.
  EXPECT_EQ(preview.prompter.linkRequests(), 1);
  EXPECT_TRUE(preview.opened.empty());
}

TEST(SupportPromptSnapshot, WritesTwoImagesOrItsUsage) {
  testing::TempDir dir;
  std::ostringstream out, err;
  // Without a folder the result is 2, and the usage text goes to out, not err.
  EXPECT_EQ(SupportPromptSnapshot::run(std::nullopt, out, err), 2);
  EXPECT_EQ(out.str(), "usage: --support-prompt-snapshot <dir>\n");
  // Empties the stream, since the next check compares its whole content.
  out.str("");
  EXPECT_EQ(SupportPromptSnapshot::run((dir / "shots").string(), out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "wrote support prompt snapshots to " + (dir / "shots").string() + "\n");
  std::string light = testing::readFile(dir / "shots" / "support-prompt-light.png");
  std::string dark = testing::readFile(dir / "shots" / "support-prompt-dark.png");
  ASSERT_GT(light.size(), 1000u);
  // The first four bytes of the PNG signature. The hex escape ends at P, which is not a hex digit.
  EXPECT_TRUE(light.starts_with("\x89PNG"));
  EXPECT_NE(light, dark);
}

}  // namespace
}  // namespace tavrin
