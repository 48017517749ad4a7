/*
 * Checks what the support links open, copy and log, in normal and preview runs. The fixture builds
 * a SupportLinkActions whose hooks append to one list, so web addresses and folders land in the
 * same place. Tests then compare that list, the pasteboard and the flushed log.
 */
#include <gtest/gtest.h>

#include "support/support_link_actions.h"
#include "support/support_links.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

struct LinkFixture {
  testing::TempDir dir;
  DiagnosticsLog log{dir / "Logs", true, DiagnosticLevel::info};
  bool preview = false;
  std::vector<std::string> opened;
  platform::Pasteboard board{"link-test"};

  // The result holds pointers into this fixture, the board among them, so the fixture must outlive
  // it. Preview is read through the hook at call time, so a test may set it before or after this
  // call.
  SupportLinkActions actions(bool withBoard) {
    SupportLinkHooks hooks;
    hooks.previewOnly = [this] { return preview; };
    hooks.openURL = [this](const std::string& address) {
      opened.push_back(address);
      return true;
    };
    hooks.openFolder = [this](const std::filesystem::path& folder) { opened.push_back(folder.string()); };
    // An empty version appears as "dev" in the feedback address expected below.
    hooks.version = [] { return std::string(); };
    hooks.build = [] { return std::string("b7"); };
    hooks.osVersion = [] { return std::string("6.1.0"); };
    hooks.dataFolder = [this] { return dir / "data"; };
    if (withBoard) hooks.sharePasteboardOverride = &board;
    return SupportLinkActions(hooks, log);
  }
  std::string logText() {
    log.flushSync();
    return testing::readFile(dir / "Logs" / "vemovantle.log");
  }
};

TEST(SupportLinkActions, EachLinkLogsThenOpens) {
  struct Case {
    std::function<void(SupportLinkActions&)> act;
    std::string event;
    std::string address;
  };
  const Case cases[] = {
      {[](auto& a) { a.openWebsite(); }, "open-website", SupportLinks::shareLink},
      {[](auto& a) { a.openX(); }, "open-x", SupportLinks::xProfile},
      {[](auto& a) { a.openFeedback(); }, "open-feedback",
       *SupportLinks::feedbackURL("dev", "b7", "6.1.0")},
  };
  for (const auto& c : cases) {
    LinkFixture f;
    auto actions = f.actions(false);
    c.act(actions);
    // Comparing the whole list also catches a link opened twice.
    EXPECT_EQ(f.opened, std::vector<std::string>{c.address}) << c.event;
    // The area name fills ten columns: "settings" takes eight, so two spaces follow it.
    EXPECT_NE(f.logText().find("settings  " + c.event), std::string::npos) << c.event;

    LinkFixture preview;
    preview.preview = true;
    auto quiet = preview.actions(false);
    c.act(quiet);
    EXPECT_TRUE(preview.opened.empty()) << c.event;
    EXPECT_EQ(preview.logText().find(c.event), std::string::npos) << c.event;
  }
}

TEST(SupportLinkActions, ShareLinkGoesToTheOverrideEvenInPreviews) {
  LinkFixture f;
  f.preview = true;
  // In a preview without an override the copy is not logged; with the override it is written and
  // logged, though preview is still on.
  f.actions(false).copyShareLink();
  EXPECT_EQ(f.logText().find("copy-share-link"), std::string::npos);
  f.actions(true).copyShareLink();
  EXPECT_EQ(f.board.stringForType(), SupportLinks::shareLink);
  EXPECT_NE(f.logText().find("settings  copy-share-link"), std::string::npos);
  f.actions(true).showDiagnostics();
  EXPECT_EQ(f.opened.back(), (f.dir / "data").string());
}

}  // namespace
}  // namespace tavrin
