// The licences panel: its text, its three buttons, the notices panel it
// opens, and preview runs that log but show nothing.
#include <gtest/gtest.h>

#include "support/about_licences.h"
#include "support/notice_credits.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// Holds one call of the showTextPanel hook, with its title, text and button labels in the order
// given.
struct Panel {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
};

// The hooks made here capture this fixture by pointer, so it must stay in place and outlive the
// AboutLicences it hands out.
struct LicencesFixture {
  testing::TempDir dir;
  DiagnosticsLog log{dir / "Logs", true, DiagnosticLevel::info};
  bool preview = false;
  std::vector<Panel> shown;
  std::optional<int> press;  // the licences panel's answer
  int websites = 0;

  // Passing false leaves the editionName hook empty; the text test then expects "Tavrin Pro" in
  // the heading in place of the hook's "Tavrin Lite".
  AboutLicences licences(bool withEdition = true) {
    AboutLicencesHooks hooks;
    hooks.previewOnly = [this] { return preview; };
    hooks.version = [] { return std::string("2.4.1"); };
    hooks.buildLabel = [] { return std::string("r42"); };
    if (withEdition) hooks.editionName = [] { return std::string("Tavrin Lite"); };
    hooks.setupRepo = [this] { return dir / "repo"; };
    hooks.showTextPanel = [this](const std::string& title, const std::string& text,
                                 const std::vector<std::string>& buttons) -> std::optional<int> {
      shown.push_back({title, text, buttons});
      // The call is recorded first, so a size of 1 means this is the first panel and gets the
      // scripted answer. A later panel gets 0, the index of its "Close" button, which ends the
      // chain.
      return shown.size() == 1 ? press : std::optional<int>(0);
    };
    hooks.openWebsite = [this] { ++websites; };
    return AboutLicences(hooks, log);
  }
  std::string logText() {
    // Flushing first puts lines still waiting in the log on disk before the file is read back.
    log.flushSync();
    return testing::readFile(dir / "Logs" / "vemovantle.log");
  }
};

TEST(AboutLicences, TheTextNamesVersionBuildAndEditionOverTheCredits) {
  LicencesFixture f;
  testing::writeFile(f.dir / "repo" / "NOTICE.md", "## Credits\n\n**Made** by [us](https://us.example)\n");
  EXPECT_EQ(f.licences().licencesText(),
            "Version 2.4.1 · r42 · Tavrin Lite\n\n" + NoticeCredits::lead + "\n\nCredits\n\nMade by us (https://us.example)");
  // This fixture writes no NOTICE.md, so the credits have to come from the fallback sentence
  // checked below.
  LicencesFixture bare;
  const std::string text = bare.licences(false).licencesText();
  // A search from the end limited to position 0 matches just a prefix, so the result 0 means the
  // text starts with this heading.
  EXPECT_EQ(text.rfind("Version 2.4.1 · r42 · Tavrin Pro\n\n" + NoticeCredits::lead + "\n\n", 0), 0U) << text;
  EXPECT_NE(text.find("Each model, program and library keeps its own licence."), std::string::npos);
}

TEST(AboutLicences, EachButtonDoesItsOneThing) {
  struct Case {
    std::optional<int> press;
    std::size_t panels;
    int websites;
  };
  // Columns are the answer, the panels shown and the website visits. Answer 0 and no answer both
  // stop at one panel, 1 adds the notices panel, and 2 opens the website once.
  const Case cases[] = {{0, 1, 0}, {std::nullopt, 1, 0}, {1, 2, 0}, {2, 1, 1}};
  for (const auto& c : cases) {
    LicencesFixture f;
    f.press = c.press;
    f.licences().showAboutLicenses();
    // Stops the test on a wrong count, because the checks below index into the recorded panels.
    ASSERT_EQ(f.shown.size(), c.panels) << c.press.value_or(-1);
    EXPECT_EQ(f.shown[0].title, "Tavrin · Licences and credits");
    EXPECT_EQ(f.shown[0].buttons,
              (std::vector<std::string>{"Close", "Open full third-party notices", "Website"}));
    EXPECT_EQ(f.websites, c.websites);
    EXPECT_NE(f.logText().find("settings  open-licences"), std::string::npos);
    if (c.panels == 2) {
      EXPECT_EQ(f.shown[1].title, "Tavrin · Third-party notices");
      EXPECT_EQ(f.shown[1].text, NoticeCredits::missingNotices);
      EXPECT_EQ(f.shown[1].buttons, std::vector<std::string>{"Close"});
      EXPECT_NE(f.logText().find("settings  open-third-party"), std::string::npos);
    }
  }
}

TEST(AboutLicences, APreviewRunLogsAndShowsNothing) {
  LicencesFixture f;
  f.preview = true;
  auto licences = f.licences();
  licences.showAboutLicenses();
  licences.showThirdPartyNotices();
  EXPECT_TRUE(f.shown.empty());
  const std::string text = f.logText();
  EXPECT_NE(text.find("settings  open-licences"), std::string::npos);
  EXPECT_NE(text.find("settings  open-third-party"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
