// The setup self-test's report and credit scan, and one whole run that writes
// the thirteen page renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "models/punctuation_rules.h"
#include "platform/stand_in_machine.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "selftest/credit_scan.h"
#include "selftest/setup_selftest_report.h"
#include "selftest/setup_ui_selftest.h"
#include "setup/setup_license.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// Names start at 1000 so that the digits stay four wide and the map's text order is also numeric
// order: checksOf(3) holds check_1000, check_1001 and check_1002, all true.
std::map<std::string, bool> checksOf(std::size_t count) {
  std::map<std::string, bool> checks;
  for (std::size_t i = 0; i < count; ++i) checks["check_" + std::to_string(1000 + i)] = true;
  return checks;
}

TEST(SetupSelftestReport, OneFalseCheckFailsTheRun) {
  auto checks = checksOf(93);
  // Both keys already exist (indexes 50 and 7 of 93), so this flips values without adding checks,
  // and the total stays 93. They are set in the reverse of the order in which the FAIL lines must
  // come out.
  checks["check_1050"] = false;
  checks["check_1007"] = false;
  std::ostringstream out;
  EXPECT_FALSE(SetupSelftestReport::print(out, {"Gemma in: Uses Gemma"}, checks, 12));
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], "CREDIT Gemma in: Uses Gemma");
  EXPECT_EQ(all[1], "FAIL check_1007") << "FAIL lines come in name order";
  EXPECT_EQ(all[2], "FAIL check_1050");
  EXPECT_NE(all[3].find("\"check_1050\":false"), std::string::npos);
  // The 12 handed to print comes back as fakeCalls. The closing brace in the pattern pins passed
  // as the last key.
  EXPECT_NE(all[3].find("\"fakeCalls\":12,\"microphoneOpened\":false,\"passed\":false}"), std::string::npos);
  // With position 0, rfind can match only at the start, so this is a prefix test. The 93 counts
  // the checks run, not the two that failed.
  EXPECT_EQ(all[4].rfind("FAIL 93 setup assertions; design v2 four steps", 0), 0u);
}

TEST(SetupSelftestReport, CleanRunPrintsOnlyJsonAndSummary) {
  std::ostringstream out;
  EXPECT_TRUE(SetupSelftestReport::print(out, {}, checksOf(3), 0));
  EXPECT_EQ(out.str().rfind("{\"checks\":{\"check_1000\":true,", 0), 0u);
  EXPECT_NE(out.str().find("\nPASS 3 setup assertions;"), std::string::npos);
}

TEST(SetupSelftestReport, CreditCheckNeedsEnoughTextsAndAllowsTheHostOnlyInTheAdvancedGroup) {
  // 81 sits just over the limit: with the same advanced text and no hits, 81 shown texts pass and
  // 80 fail.
  std::vector<std::string> shown(81, "Plain words");
  const std::vector<std::string> advanced{"Hugging Face read token"};
  auto hits = SetupSelftestReport::creditHits(shown, advanced);
  EXPECT_TRUE(hits.empty());
  EXPECT_TRUE(SetupSelftestReport::creditCheckPasses(hits, shown, advanced));
  EXPECT_FALSE(SetupSelftestReport::creditCheckPasses(hits, std::vector<std::string>(80, "x"), advanced));
  shown.push_back("From Hugging Face");
  hits = SetupSelftestReport::creditHits(shown, advanced);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], "Hugging Face in: From Hugging Face");
  // The allowance covers the host's name alone, so a model name beside it in the advanced group is
  // still a hit.
  EXPECT_FALSE(SetupSelftestReport::creditHits({}, {"Gemma on Hugging Face"}).empty());
}

TEST(CreditScan, HitsByWordOrderCaseAndAllowing) {
  struct Case {
    std::string text;
    std::vector<std::string> allowing;
    std::vector<std::string> hits;
  };
  // Matching is case-sensitive (gemma gives nothing) and not tied to whole words (Flexible gives
  // Flex). An allowed word drops out by itself: with Hugging Face allowed, Google in the same text
  // is still reported.
  const Case cases[] = {
      {SetupLicense::liteAttribution, {}, {std::string("Zurize in: ") + SetupLicense::liteAttribution}},
      {"runs gemma locally", {}, {}},
      {"Flexible layout", {}, {"Flex in: Flexible layout"}},
      {"Hugging Face token", {"Hugging Face"}, {}},
      {"Hugging Face token", {}, {"Hugging Face in: Hugging Face token"}},
      {"Hugging Face and Google", {"Hugging Face"}, {"Google in: Hugging Face and Google"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CreditScan::hits({c.text}, c.allowing), c.hits);
  }
}

TEST(CreditScan, StringsSkipHiddenAndSkippedSubtrees) {
  platform::Application::shared().resetForTesting();
  auto root = std::make_shared<platform::View>();
  auto shown = platform::TextField::labelWithString("Shown");
  shown->setPlaceholderString(std::string("Hint"));
  auto hidden = platform::TextField::labelWithString("Hidden");
  hidden->setHidden(true);
  auto box = std::make_shared<platform::View>();
  // Only the box is hidden, not the label in it, so the label's text stays out only if the scan
  // stops at a hidden parent.
  box->setHidden(true);
  box->addSubview(platform::TextField::labelWithString("Inside hidden box"));
  auto skipped = std::make_shared<platform::View>();
  skipped->addSubview(platform::TextField::labelWithString("Skipped"));
  auto button = std::make_shared<platform::Button>("Go");
  button->setToolTip(std::string("Tip"));
  for (const auto& view : std::vector<std::shared_ptr<platform::View>>{shown, hidden, box, skipped, button}) {
    root->addSubview(view);
  }
  // Texts come in subview order. The first label gives its text and then its placeholder, the
  // button its tool tip and then Go twice, so a change in that order or in the repeat shows up
  // here.
  const std::vector<std::string> visible = CreditScan::strings(*root, false, {skipped.get()});
  EXPECT_EQ(visible, (std::vector<std::string>{"Shown", "Hint", "Tip", "Go", "Go"}));
  const std::vector<std::string> all = CreditScan::strings(*root, true, {});
  EXPECT_EQ(all, (std::vector<std::string>{"Shown", "Hint", "Hidden", "Inside hidden box", "Skipped", "Tip", "Go",
                                           "Go"}));
  EXPECT_TRUE(CreditScan::strings(*root, true, {root.get()}).empty());
}

TEST(PunctuationRules, NeedsSetupAndSettingsLine) {
  struct Row {
    bool turningOn, onDisk, inConfig, needs;
  };
  // Turning on needs setup unless onDisk and inConfig both hold; turning off needs none.
  const Row rows[] = {{false, false, false, false}, {false, true, true, false}, {true, false, false, true},
                      {true, true, false, true},    {true, false, true, true},  {true, true, true, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(PunctuationRules::punctuationNeedsSetup(r.turningOn, r.onDisk, r.inConfig), r.needs)
        << r.turningOn << r.onDisk << r.inConfig;
  }
  EXPECT_EQ(PunctuationRules::punctuationSettingsLine(false, 6, 1.3),
            "Adds about 1.3 GB to download and about 1 GB of memory while it runs. Punctuation needs about 1 GB of "
            "extra memory while it runs. Not recommended with 6 GB of memory.");
  EXPECT_EQ(PunctuationRules::punctuationSettingsLine(true, 8, 1.3), "");
  EXPECT_EQ(PunctuationRules::punctuationSettingsLine(true, 0, 1.3), "") << "an unknown memory size warns of nothing";
}

// Width and height from a PNG's header chunk.
std::optional<std::pair<int, int>> pngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // 24 bytes reach just past the two sizes: 8 of signature, 4 of chunk length, 4 of chunk type,
  // then width at 16 and height at 20.
  unsigned char head[24] = {};
  // A missing file or one shorter than 24 bytes ends here, so a half-filled header is not decoded.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(std::begin(signature), std::end(signature), head)) return std::nullopt;
  // PNG stores numbers with the high byte first: a height of 640 is 00 00 02 80, and 2 * 256 + 128
  // = 640. The bytes must be unsigned, since 0x80 as a signed char would become -128 and spoil the
  // result.
  auto big = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
  return std::pair(big(16), big(20));
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // Copy the old value before setenv, which may invalidate the pointer getenv returned. An empty
    // previous_ means the variable was not set, which the destructor restores with unsetenv rather
    // than with an empty value.
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(SetupUISelftest, AFolderItCannotMakeIsOneClearLineAndAFailure) {
  testing::TempDir folder;
  const struct {
    const char* name;
    std::filesystem::path temporary;
    const char* line;
  } cases[] = {
      {"temporary folder is a file", folder / "plain-file", "setup self-test: could not find the temporary folder"},
      {"temporary folder under a file", folder / "plain-file/below", "setup self-test: could not"},
  };
  // The unnamed stream closes at the end of this statement, so plain-file is on disk before the
  // first case runs. That makes the first path a regular file and gives the second one a file as
  // its parent.
  std::ofstream(folder / "plain-file") << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVariable temporary("TMPDIR", c.temporary.string());
    std::ostringstream out;
    EXPECT_FALSE(setupUISelftest(out, std::nullopt, platform::StandInMachine{}.facts()));
    const std::string printed = out.str();
    EXPECT_EQ(printed.rfind(c.line, 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  }
}

// The windows read the machine the self-test is given, never the one it runs
// on: it passes on an Intel, an AMD and an ARM machine alike (the chip row's
// title follows the processor), also with a name too long for its row, and
// writes the thirteen pages each time.
TEST(SetupUISelftest, PassesOnEveryMachineAndWritesTheThirteenPages) {
  const struct {
    const char* processor;
    const char* architecture;
    double memoryGB;
  } machines[] = {
      {"Intel(R) Core(TM) i7-1185G7 @ 3.00GHz", "x86_64", 16},
      {"AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics", "x86_64", 32},
      {"AMD EPYC", "x86_64", 4},
      {"Neoverse-N1 r3p1 with a name far longer than any row of the check page has room for", "aarch64", 8},
  };
  const char* states[] = {"1-check",  "2-agree",       "4-permissions",         "5-ready",
                          "3-install", "3-paused",     "3b-connection-lost",    "2-agree-other-options",
                          "1b-check-problem", "1c-check-lite", "2b-agree-lite",
                          "2c-agree-lite-punctuation-small-mac", "1d-check-8gb-pro"};
  for (const auto& described : machines) {
    SCOPED_TRACE(described.processor);
    platform::StandInMachine machine;
    machine.processor = described.processor;
    machine.architecture = described.architecture;
    machine.memoryGB = described.memoryGB;
    platform::Application::shared().resetForTesting();
    // A new folder for each machine, so pages from an earlier pass can neither stand in for
    // missing ones nor add to the count of 13.
    testing::TempDir folder;
    const std::filesystem::path renders = folder / "renders";
    std::ostringstream out;
    EXPECT_TRUE(setupUISelftest(out, renders.string(), machine.facts())) << out.str();
    EXPECT_EQ(out.str().find("CREDIT "), std::string::npos);
    EXPECT_NE(out.str().find("\"passed\":true}\nPASS 93 setup assertions;"), std::string::npos) << out.str();
    for (const char* state : states) {
      const auto size = pngSize(renders / ("setup-" + std::string(state) + ".png"));
      ASSERT_TRUE(size) << state;
      EXPECT_EQ(*size, std::pair(780, 640)) << state;
    }
    // The loop above proves that the thirteen names exist; the count proves that nothing else was
    // written beside them.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(renders)) ++files;
    EXPECT_EQ(files, 13u);
  }
}

}  // namespace
}  // namespace tavrin
