// The setup window's pure rules: install-failure classes, gigabyte texts, the
// punctuation lines, the download size, the primary button and sidebar marks,
// and which licence addresses may be opened.
#include <gtest/gtest.h>

#include "setup_window/setup_navigation.h"
#include "setup_window/setup_window_texts.h"

namespace tavrin {
namespace {

TEST(SetupWindowRules, InstallProblemGroups) {
  struct Case {
    const char* failure;
    const char* title;
    bool connection;
  };
  const Case cases[] = {
      {"No space left on device", "Your computer is out of space", false},
      {"not enough space on disk", "Your computer is out of space", false},
      {"HTTP 403 forbidden", "Download not allowed", false},
      {"Download refused: 401", "Download not allowed", false},
      {"repository is GATED", "Download not allowed", false},
      {"connection reset by peer", "Connection lost", true},
      {"urlopen error [Errno 8] nodename nor servname provided", "Connection lost", true},
      {"SSL handshake failed", "Connection lost", true},
      {"free disk 1 GB; request timed out", "Your computer is out of space", false},  // group order
      {"timed out after a 403", "Download not allowed", false},
      {"", "Install stopped", false},
      {"something odd", "Install stopped", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const SetupInstallProblem problem = SetupWindowTexts::installProblem(c.failure);
    EXPECT_EQ(problem.title, c.title);
    EXPECT_EQ(problem.connection, c.connection);
    EXPECT_FALSE(problem.message.empty());
  }
}

TEST(SetupWindowRules, GigabyteTexts) {
  const std::pair<double, const char*> cases[] = {{0.5, "0.5"}, {0.04, "0.0"}, {0.96, "1.0"}, {1.0, "1"},
                                                  {2.5, "3"},   {7.5, "8"},    {120.4, "120"}, {48.2, "48"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(SetupWindowTexts::gb(value), text) << value;
}

TEST(SetupWindowRules, PunctuationCautionAndLiteLine) {
  EXPECT_EQ(SetupWindowTexts::punctuationCaution(7.5), std::nullopt);
  EXPECT_EQ(SetupWindowTexts::punctuationCaution(0), std::nullopt);
  EXPECT_EQ(SetupWindowTexts::punctuationCaution(7.4),
            "Punctuation needs about 1 GB of extra memory while it runs. Not recommended with 7 GB of memory.");
  EXPECT_EQ(SetupWindowTexts::punctuationLiteLine(1.4, 16),
            "Adds about 1.4 GB to download and about 1 GB of memory while it runs. Not recommended on 4 GB machines.");
  EXPECT_EQ(SetupWindowTexts::punctuationLiteLine(1.3, 4),
            "Adds about 1.3 GB to download and about 1 GB of memory while it runs.");
}

TEST(SetupWindowRules, DownloadGB) {
  struct Case {
    const char* name;
    SetupWindowTexts::DownloadInputs in;
    double expected;
  };
  using In = SetupWindowTexts::DownloadInputs;
  const Case cases[] = {
      {"pro default terms", In{false, false, false, std::nullopt, false, 1.3}, 2.446222822},
      {"pro direct", In{false, true, false, std::nullopt, false, 1.3}, 4.89133083},
      {"pro direct with punctuation", In{false, true, false, std::nullopt, true, 1.3}, 6.19133083},
      {"model on disk", In{false, false, true, std::nullopt, false, 1.3}, 0},
      {"model on disk, punctuation only", In{false, false, true, std::nullopt, true, 1.4}, 1.4},
      {"model on disk but direct", In{false, true, true, 1000000000, false, 1.3}, 3.445108008},
      {"lite terms", In{true, false, false, 53508261, false, 1.4}, 0.053508261},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SetupWindowTexts::downloadGB(c.in), c.expected, 1e-9);
  }
  EXPECT_EQ(SetupNavigation::agreeTitle(0.45), "I agree — install (450 MB)");
  EXPECT_EQ(SetupNavigation::agreeTitle(1.26), "I agree — install (1.3 GB)");
  EXPECT_EQ(SetupNavigation::agreeTitle(0), "I agree — install");
  EXPECT_EQ(SetupNavigation::agreeTitle(0.053508261), "I agree — install (54 MB)");
}

TEST(SetupWindowRules, ChipNameDropsTheMaker) {
  const std::pair<const char*, const char*> cases[] = {
      {"Apple M2 Pro", "M2 Pro"}, {"Intel(R) Core(TM) i7", "Intel(R) Core(TM) i7"}, {"", "unknown"}};
  for (const auto& [brand, shown] : cases) EXPECT_EQ(SetupWindowTexts::chipName(brand), shown);
}

SetupNavigationState at(SetupPhase phase) {
  SetupNavigationState s;
  s.phase = phase;
  for (SetupPhase p : allSetupPhases) {
    s.states[p] = rawValue(p) < rawValue(phase) ? SetupStepState::done : SetupStepState::pending;
  }
  s.started = true;
  s.downloadGB = 2.446222822;
  s.permissions = [] { return std::pair(true, true); };
  return s;
}

TEST(SetupWindowRules, PrimaryButton) {
  struct Case {
    const char* name;
    SetupNavigationState s;
    SetupWindowPage page;
    const char* title;
    bool enabled;
  };
  auto with = [](SetupNavigationState s, auto change) {
    change(s);
    return s;
  };
  const Case cases[] = {
      {"fresh", with(at(SetupPhase::check), [](auto& s) { s.started = false; }), SetupWindowPage::check,
       "Start check", true},
      {"checking", with(at(SetupPhase::check), [](auto& s) { s.running = true; }), SetupWindowPage::check,
       "Checking…", false},
      {"check failed", with(at(SetupPhase::check), [](auto& s) { s.states[SetupPhase::check] = SetupStepState::failed; }),
       SetupWindowPage::check, "Check again", true},
      {"check done, waiting", at(SetupPhase::license), SetupWindowPage::check, "Continue", true},
      {"agree", with(at(SetupPhase::license), [](auto& s) { s.checkAcknowledged = true; }), SetupWindowPage::agree,
       "I agree — install (2.4 GB)", true},
      {"agree while probing", with(at(SetupPhase::license), [](auto& s) {
         s.checkAcknowledged = true;
         s.probing = true;
       }),
       SetupWindowPage::agree, "Reading licence…", false},
      {"engine installing", with(at(SetupPhase::engine), [](auto& s) { s.running = true; }), SetupWindowPage::install,
       "Pause", false},
      {"model downloading", with(at(SetupPhase::model), [](auto& s) { s.running = true; }), SetupWindowPage::install,
       "Pause", true},
      {"paused", with(at(SetupPhase::model), [](auto& s) { s.paused = true; }), SetupWindowPage::install, "Resume",
       true},
      {"failed and paused", with(at(SetupPhase::model), [](auto& s) {
         s.paused = true;
         s.states[SetupPhase::model] = SetupStepState::failed;
       }),
       SetupWindowPage::install, "Retry", true},
      {"permissions missing", with(at(SetupPhase::permissions), [](auto& s) {
         s.permissions = [] { return std::pair(true, false); };
       }),
       SetupWindowPage::permissions, "Continue", false},
      {"permissions granted", at(SetupPhase::permissions), SetupWindowPage::permissions, "Continue", true},
      {"done", at(SetupPhase::done), SetupWindowPage::ready, "Done", true},
      {"try only", with(at(SetupPhase::model), [](auto& s) { s.tryOnly = true; }), SetupWindowPage::ready, "Done",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetupNavigation::page(c.s), c.page);
    EXPECT_EQ(SetupNavigation::primaryTitle(c.s), c.title);
    EXPECT_EQ(SetupNavigation::primaryEnabled(c.s), c.enabled);
  }
}

TEST(SetupWindowRules, SidebarMarks) {
  SetupNavigationState waiting = at(SetupPhase::license);
  EXPECT_EQ(SetupNavigation::stepState(waiting, SetupStep::check), SetupStepState::running);
  EXPECT_EQ(SetupNavigation::stepState(waiting, SetupStep::agree), SetupStepState::pending);
  SetupNavigationState skipped = at(SetupPhase::permissions);
  skipped.states[SetupPhase::model] = SetupStepState::skipped;
  EXPECT_EQ(SetupNavigation::stepState(skipped, SetupStep::install), SetupStepState::done);
  SetupNavigationState missing;
  missing.phase = SetupPhase::check;
  EXPECT_EQ(missing.state(SetupPhase::config), SetupStepState::pending) << "a phase without a state is pending";
  EXPECT_EQ(SetupNavigation::stepState(missing, SetupStep::install), SetupStepState::pending);
  SetupNavigationState failed = at(SetupPhase::model);
  failed.states[SetupPhase::model] = SetupStepState::failed;
  EXPECT_EQ(SetupNavigation::stepState(failed, SetupStep::install), SetupStepState::failed);
}

TEST(SetupWindowRules, OnlySafeLicenceAddressesOpen) {
  const std::pair<const char*, bool> cases[] = {
      {"https://huggingface.co/vuduva-ai/indic-transcribe-flex/blob/main/LICENSE.md", true},
      {"HTTPS://example.org", true},
      {"https://example.org:8443/terms#top", true},
      {"http://example.org/terms", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://user:pass@example.org/", false},
      {"https://evil@example.org/", false},
      {"https:///path-only", false},
      {"https://", false},
      {"https://exa mple.org", false},
      {"https://example.org:port/", false},
      {"x-apple.systempreferences:com.apple.preference.security", false},
      {"not a url", false},
  };
  for (const auto& [url, opens] : cases) {
    EXPECT_EQ(SetupWindowTexts::openableLicenseAddress(url).has_value(), opens) << url;
  }
}

}  // namespace
}  // namespace tavrin
