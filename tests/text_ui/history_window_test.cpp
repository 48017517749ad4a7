/*
 * Tests the window that lists recent texts, together with the raw transcript review and the
 * general text panel. All three appear as alerts, so a test sets the answer first, makes the call
 * and then reads the recorded alert. The history comes from a document planted in a temporary
 * folder and is judged against a fixed clock. Refusals and failures are seen through the status
 * hook and the log, and the desktop is reset around each test because the alert record is shared.
 */
#include "text/ui/history_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../text/text_test_support.h"
#include "platform/ui/alert.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"
#include "text/local_history.h"
#include "text/ui/text_panels.h"

namespace tavrin {
namespace {

using tavrin::testing::CapturedLog;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

// The planted times are fixed too: one entry lies 24 hours before this moment, one 12 hours before
// and one 24 hours after it.
constexpr double kNow = 1767830400;  // 2026-01-08T00:00:00Z

class HistoryWindowTest : public ::testing::Test {
 protected:
  HistoryWindowTest() { testing::resetDesktop(); }
  ~HistoryWindowTest() override { testing::resetDesktop(); }

  HistoryWindow make() {
    HistoryWindow::Hooks hooks;
    // The gates, the path and the last text are read from the fixture at each call, so a test may
    // set them before or after making the window.
    hooks.canChangeSettings = [this] { return mayChange; };
    hooks.previewOnly = [this] { return preview; };
    hooks.historyURL = [this] { return file; };
    hooks.lastTranscript = [this] { return last; };
    hooks.showCorrectLast = [this] { ++correctLastOpened; };
    hooks.rawReview = [] { return std::string("raw words"); };
    // Headline and hint are joined into one string, so an empty status means that the hook was
    // never called.
    hooks.showStatus = [this](const std::string& headline, const std::string& hint, StatusTone tone,
                              const std::optional<std::string>&) {
      status = headline + " / " + hint;
      problem = tone == StatusTone::problem;
    };
    hooks.now = [] { return kNow; };
    return HistoryWindow(captured.log(), std::move(hooks));
  }
  // The entries are stored oldest first, so a list that starts with the newest shows that the
  // window did the ordering.
  void plant() {
    LocalHistoryDocument document;
    document.entries = {{"a", "2026-01-07T00:00:00Z", "older text", "raw", "en"},
                        {"b", "2026-01-07T12:00:00Z", "newer text", "raw", "ta"},
                        {"c", "2026-01-09T00:00:00Z", "future text", "raw", "en"}};
    writeFile(file, document.encode());
  }
  // The text shown by the last alert's text view.
  std::string shownText() { return shown; }

  TempDir folder;
  std::filesystem::path file = folder / "Local History" / "history.json";
  CapturedLog captured;
  bool mayChange = true;
  bool preview = false;
  std::string last;
  int correctLastOpened = 0;
  std::string status;
  bool problem = false;
  std::string shown;
};

TEST_F(HistoryWindowTest, ListsRecentEntriesNewestFirstAndWritesNothing) {
  plant();
  const std::string before = readFile(file);
  // The text is copied out while the alert is being answered, since the record kept afterwards is
  // read only for titles, messages and buttons.
  platform::Alert::setResponder([this](const platform::Alert& alert) {
    auto* scroll = dynamic_cast<platform::ScrollView*>(alert.accessoryView.get());
    if (scroll) shown = dynamic_cast<platform::TextView*>(scroll->documentView())->string();
    return platform::ModalResponse::alertFirstButtonReturn;
  });
  EXPECT_TRUE(make().showLocalHistory());
  ASSERT_EQ(platform::Alert::history().size(), 1u);
  const auto& record = platform::Alert::history().front();
  EXPECT_EQ(record.messageText, "Local text history");
  EXPECT_EQ(record.informativeText, HistoryWindow::message);
  EXPECT_EQ(record.buttonTitles, (std::vector<std::string>{"Close"}));
  // The entry dated after the clock is left out. Each heading joins the time and the language, a
  // blank line parts the entries, and the raw text isn't shown.
  EXPECT_EQ(shown, "2026-01-07T12:00:00Z · ta\nnewer text\n\n2026-01-07T00:00:00Z · en\nolder text");
  // Leaving an entry out of the list must not remove it from the file.
  EXPECT_EQ(readFile(file), before);
}

TEST_F(HistoryWindowTest, WithALastTextTheSecondButtonOpensCorrectLast) {
  plant();
  // A last text is what adds the second button: with none, the alert offers only Close.
  last = "typed";
  // The answer has to be set before the call, because the alert is answered inside it.
  platform::Alert::scriptResponse(platform::ModalResponse::alertSecondButtonReturn);
  EXPECT_TRUE(make().showLocalHistory());
  EXPECT_EQ(platform::Alert::history().front().buttonTitles,
            (std::vector<std::string>{"Close", "Correct last…"}));
  EXPECT_EQ(correctLastOpened, 1);
}

TEST_F(HistoryWindowTest, RefusedOrUnreadableHistoryOpensNoWindow) {
  struct Case {
    const char* name;
    bool mayChange;
    bool preview;
    bool fileExists;
    std::string status;
  };
  // A locked setting or a preview refuses in silence, while a missing file tells the user through
  // the status.
  for (const auto& c : {Case{"settings locked", false, false, true, ""}, Case{"preview", true, true, true, ""},
                        Case{"no file", true, false, false, "History couldn't open / Try again"}}) {
    // Removes what an earlier case planted, otherwise the last case would still find a file.
    std::filesystem::remove_all(folder / "Local History");
    if (c.fileExists) plant();
    mayChange = c.mayChange;
    preview = c.preview;
    status.clear();
    // The loop shares one alert record, so it is emptied before each call.
    platform::Alert::clearHistory();
    EXPECT_FALSE(make().showLocalHistory()) << c.name;
    EXPECT_TRUE(platform::Alert::history().empty()) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
  // Only the missing file reaches the status hook, so the flag left after the loop comes from that
  // case.
  EXPECT_TRUE(problem);
  EXPECT_NE(captured.text().find("history open-failed error="), std::string::npos);
}

TEST_F(HistoryWindowTest, RawReviewAndTextPanelAnswers) {
  make().reviewRaw();
  ASSERT_EQ(platform::Alert::history().size(), 1u);
  EXPECT_EQ(platform::Alert::history()[0].messageText, "Last raw ASR transcript · memory only");
  EXPECT_EQ(platform::Alert::history()[0].informativeText, "raw words");

  platform::Alert::scriptResponse(platform::ModalResponse::alertSecondButtonReturn);
  // The result is 1000 plus the button's position, so the second button gives 1001.
  EXPECT_EQ(TextPanels::show("Licences", "text", {"Close", "Copy"}), 1001);
  // The scripted answer was used up by the call before, so this panel gets the first button.
  // Without a list of titles it has a single Close button.
  EXPECT_EQ(TextPanels::show("Licences", "text"), 1000);
  EXPECT_EQ(platform::Alert::history().back().buttonTitles, (std::vector<std::string>{"Close"}));
}

}  // namespace
}  // namespace tavrin
