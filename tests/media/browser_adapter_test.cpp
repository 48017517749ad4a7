// The browser branch: the tab loop with its 32-tab and one-second bounds, the
// errors that stop it, and the release with its two-second bound.
#include <gtest/gtest.h>

#include "media_test_support.h"

namespace tavrin {
namespace {

using testing::ScriptedBrowser;
using Tabs = std::vector<std::string>;

// Both bounds are included, so numbered(1, 3) gives "1", "2", "3", and a start above the end gives
// an empty list. The tests use it both for the tabs a browser lists and for the commands they
// expect.
Tabs numbered(int from, int to) {
  Tabs tabs;
  for (int i = from; i <= to; ++i) tabs.push_back(std::to_string(i));
  return tabs;
}

// Lists are walked depth first, and a single text or integer counts as a list of one. Repeated ids
// survive here, so dropping duplicates is a later step that pause() has to take.
TEST(BrowserTabsTest, TabIDsFlattensListsInOrder) {
  using D = AppleEventDescriptor;
  EXPECT_EQ(MacMediaAdapter::tabIDs(D::text("7")), Tabs{"7"});
  EXPECT_EQ(MacMediaAdapter::tabIDs(D::integer(12)), Tabs{"12"});
  EXPECT_EQ(MacMediaAdapter::tabIDs(D()), Tabs{});
  EXPECT_EQ(MacMediaAdapter::tabIDs(D::list({})), Tabs{});
  // The first inner list gives 3 and 9, the second gives 1 and 3 and then 9 from one level deeper,
  // and the boolean adds nothing. The result is 3, 9, 1, 3, 9.
  EXPECT_EQ(MacMediaAdapter::tabIDs(D::list({D::list({D::integer(3), D::integer(9)}),
                                             D::list({D::list({D::integer(1), D::integer(3)}), D::list({D::integer(9)})}),
                                             D::boolean(true)})),
            (Tabs{"3", "9", "1", "3", "9"}));
}

// A count decides by itself: 2 is a pause, 0 and -1 are not. Without a count the error decides,
// and a timeout (-1712) still counts because the command may have reached the page, while a
// refusal (-1743) does not.
TEST(BrowserTabsTest, PauseMayHaveSucceeded) {
  EXPECT_TRUE(MacMediaAdapter::pauseMayHaveSucceeded(2, std::nullopt));
  EXPECT_FALSE(MacMediaAdapter::pauseMayHaveSucceeded(0, std::nullopt));
  EXPECT_FALSE(MacMediaAdapter::pauseMayHaveSucceeded(-1, std::nullopt));
  EXPECT_TRUE(MacMediaAdapter::pauseMayHaveSucceeded(std::nullopt, std::nullopt));
  EXPECT_TRUE(MacMediaAdapter::pauseMayHaveSucceeded(std::nullopt, -1712));
  EXPECT_FALSE(MacMediaAdapter::pauseMayHaveSucceeded(std::nullopt, -1743));
}

TEST(BrowserAdapterTest, TriesAtMost32TabsActiveFirstEachOnce) {
  ScriptedBrowser browser;
  // The two active tabs also appear among the 40 listed, so the list offers 42 entries but only 40
  // distinct tabs. That makes both the duplicate rule and the limit of 32 matter.
  browser.listTabs({"5", "40"}, numbered(1, 40));
  std::optional<std::string> token = browser.adapter->pause();
  ASSERT_EQ(token, "6F1C0F6A-0B4E-4F43-9C55-3D1A2B3C4D5E");
  Tabs expected = {"5", "40", "1", "2", "3", "4"};
  // Six tabs are already expected, and 5 is skipped because it went first, so this adds 6 to 31
  // and ends at 32 entries.
  for (int i = 6; expected.size() < 32; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(browser.commandTabs(), expected);
  EXPECT_EQ(browser.adapter->browserTickets().at(*token), expected);
  for (const auto& source : browser.commands) EXPECT_EQ(ScriptedBrowser::actionOf(source), "pause");
  EXPECT_EQ(browser.adapter->lastDecision(), "not used");  // browser work never changes it
}

TEST(BrowserAdapterTest, PauseStopsAtTheOneSecondDeadlineCountingTheListing) {
  ScriptedBrowser browser;
  // The listing ends at 0.3 s, so the tabs start at 0.3, 0.6 and 0.9 s, and a fourth would start
  // at 1.2 s, past the bound. If the listing were not counted, the tabs would start at 0, 0.3, 0.6
  // and 0.9 s and four would be sent.
  browser.stepPerScript = 0.3;  // listing 0.3, then each tab 0.3
  browser.listTabs({}, numbered(1, 10));
  std::optional<std::string> token = browser.adapter->pause();
  ASSERT_TRUE(token);
  EXPECT_EQ(browser.commandTabs(), (Tabs{"1", "2", "3"}));
}

TEST(BrowserAdapterTest, RefusalsStopTheLoopOtherFailuresDropTheTab) {
  // Each of these codes ends the loop at the first tab. No ticket is left, and the code stays
  // readable in lastErrorCode().
  for (int code : {-1743, -1744, 12}) {
    ScriptedBrowser browser;
    browser.listTabs({}, numbered(1, 4));
    browser.command = [code](const std::string&) { return ScriptOutcome::failure({code, "refused"}); };
    EXPECT_FALSE(browser.adapter->pause()) << code;
    EXPECT_EQ(browser.commandTabs(), Tabs{"1"}) << code;
    EXPECT_TRUE(browser.adapter->browserTickets().empty());
    EXPECT_EQ(browser.adapter->lastErrorCode(), code);
  }

  ScriptedBrowser browser;
  browser.listTabs({}, numbered(1, 5));
  // One pass covers each kind of answer. All five tabs are still asked, but the ticket keeps only
  // tab 1, whose timeout may hide a pause, and tab 5, which reported two paused items.
  browser.command = [](const std::string& source) {
    const std::string tab = ScriptedBrowser::tabOf(source);
    if (tab == "1") return ScriptOutcome::failure({-1712, "AppleEvent timed out."});  // may have paused
    if (tab == "2") return ScriptOutcome::failure({-2700, "page error"});
    if (tab == "3") return ScriptOutcome::success(AppleEventDescriptor::integer(0));  // nothing playing
    if (tab == "4") return ScriptOutcome::success();                                  // no number back
    return ScriptOutcome::success(AppleEventDescriptor::integer(2));
  };
  std::optional<std::string> token = browser.adapter->pause();
  ASSERT_TRUE(token);
  EXPECT_EQ(browser.commandTabs(), numbered(1, 5));
  EXPECT_EQ(browser.adapter->browserTickets().at(*token), (Tabs{"1", "5"}));
}

TEST(BrowserAdapterTest, NoListingOrNoPausedTabGivesNoToken) {
  ScriptedBrowser closed;
  // A browser that is not running is no failure worth showing: the code -600 is recorded, but
  // error() stays empty and no script is run.
  closed.executor.application(ScriptedBrowser::kBundle).running = false;
  EXPECT_FALSE(closed.adapter->pause());
  EXPECT_EQ(closed.adapter->lastErrorCode(), -600);
  EXPECT_TRUE(closed.adapter->error().empty());
  EXPECT_TRUE(closed.executor.ranSources().empty());

  ScriptedBrowser idle;
  idle.listTabs({"1"}, numbered(1, 3));
  // Every tab answers that it paused nothing, so all three are asked and yet no ticket is made.
  // Without a token the caller has nothing to finish later.
  idle.command = [](const std::string&) { return ScriptOutcome::success(AppleEventDescriptor::integer(0)); };
  EXPECT_FALSE(idle.adapter->pause());
  EXPECT_TRUE(idle.adapter->browserTickets().empty());
  EXPECT_EQ(idle.commandTabs(), numbered(1, 3));

  // Ids that could not come from the browser are never spliced into a command.
  ScriptedBrowser odd;
  // The quote in the first id would end the AppleScript string early. That id is dropped by
  // itself, and the pause goes on with tab 7.
  odd.listTabs({}, {"1\" of w) javascript \"x", "7"});
  ASSERT_TRUE(odd.adapter->pause());
  EXPECT_EQ(odd.commandTabs(), Tabs{"7"});
}

TEST(BrowserAdapterTest, FinishSendsResumeOrReleaseOnceAndDropsTheTicket) {
  for (bool resume : {true, false}) {
    ScriptedBrowser browser;
    browser.listTabs({}, numbered(1, 3));
    std::optional<std::string> token = browser.adapter->pause();
    ASSERT_TRUE(token);
    // Clearing the recorded pause commands leaves only those that finish() sends.
    browser.commands.clear();
    // Every command now times out, which shows that a failing tab neither stops the others nor
    // keeps the ticket alive.
    browser.command = [](const std::string&) { return ScriptOutcome::failure({-1712, "AppleEvent timed out."}); };
    browser.adapter->finish(*token, resume);
    EXPECT_EQ(browser.commandTabs(), numbered(1, 3));
    for (const auto& source : browser.commands) EXPECT_EQ(ScriptedBrowser::actionOf(source), resume ? "resume" : "release");
    EXPECT_TRUE(browser.adapter->browserTickets().empty());

    browser.commands.clear();
    browser.adapter->finish(*token, resume);  // the ticket is gone
    EXPECT_TRUE(browser.commands.empty());
  }
}

TEST(BrowserAdapterTest, ReleaseStopsAtTheTwoSecondDeadline) {
  ScriptedBrowser browser;
  browser.listTabs({}, numbered(1, 5));
  std::optional<std::string> token = browser.adapter->pause();
  ASSERT_TRUE(token);
  browser.commands.clear();
  // The step is raised only after the pause, so the pause reaches all five tabs. The releases then
  // start at 0, 0.8 and 1.6 s, and the fourth would start at 2.4 s, past the two-second bound.
  browser.stepPerScript = 0.8;
  browser.adapter->finish(*token, false);
  EXPECT_EQ(browser.commandTabs(), numbered(1, 3));
  EXPECT_EQ(browser.adapter->error(), "Browser release timed out; remaining media stays paused");
  // The ticket goes even though tabs 4 and 5 were never released, so a second finish() would not
  // retry them.
  EXPECT_TRUE(browser.adapter->browserTickets().empty());
}

TEST(BrowserAdapterTest, StillOwnedWhileTheBrowserRuns) {
  ScriptedBrowser browser;
  // No pause was made and this token was never issued, so for a browser the answer follows from
  // whether it runs, not from the ticket.
  EXPECT_TRUE(browser.adapter->stillOwned("any"));
  browser.executor.application(ScriptedBrowser::kBundle).running = false;
  EXPECT_FALSE(browser.adapter->stillOwned("any"));
}

}  // namespace
}  // namespace tavrin
