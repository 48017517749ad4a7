/*
 * Feeds correctionsLearnMode JSON text through string streams and checks its status and both
 * outputs. An array of two-string pairs gives status 0 and one line of JSON; the other inputs in
 * the table give status 2 and the usage text. The test body runs once per table row, and the row's
 * name is attached to each failure.
 */
#include "text/corrections_learn_mode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tavrin {
namespace {

struct ModeCase {
  const char* name;
  std::string input;
  int status;
  std::string output;
};

class LearnModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LearnModeTable, PrintsOneLineOrTheUsage) {
  const ModeCase& c = GetParam();
  std::istringstream in(c.input);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(correctionsLearnMode(in, out, err), c.status) << c.name;
  EXPECT_EQ(out.str(), c.output) << c.name;
  // The error stream stays empty even for refused input, because the usage goes to the ordinary
  // output.
  EXPECT_EQ(err.str(), "") << c.name;
}

const std::string kUsage = std::string(kCorrectionsLearnUsage) + "\n";

// Each input pair gets its own inner array, so results keep their positions: in the three-pair row
// the identical pair yields [] between the two learned words.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LearnModeTable,
    ::testing::Values(
        ModeCase{"one pair", R"([["i red it","I read it"]])", 0, "[[{\"wrong\":\"red\",\"right\":\"read\"}]]\n"},
        ModeCase{"empty list", "[]", 0, "[]\n"},
        ModeCase{"nothing learned", R"([["same","same"]])", 0, "[[]]\n"},
        ModeCase{"several pairs in order",
                 "[[\"use cloud now ok\",\"use Claude now ok\"],[\"a\",\"a\"],[\"x and/or y z\",\"x and/or w z\"]]",
                 0, "[[{\"wrong\":\"cloud\",\"right\":\"Claude\"}],[],[{\"wrong\":\"y\",\"right\":\"w\"}]]\n"},
        ModeCase{"slash not escaped", R"([["see a/b now","see c/d now"]])", 0,
                 "[[{\"wrong\":\"a/b\",\"right\":\"c/d\"}]]\n"},
        ModeCase{"tamil", R"([["நான் vemo test","நான் Tavrin test"]])", 0,
                 "[[{\"wrong\":\"vemo\",\"right\":\"Tavrin\"}]]\n"},
        ModeCase{"one string only", R"([["a"]])", 2, kUsage},
        ModeCase{"three strings", R"([["a","b","c"]])", 2, kUsage},
        ModeCase{"not strings", R"([["a",1]])", 2, kUsage},
        ModeCase{"not an array", R"({"a":"b"})", 2, kUsage},
        ModeCase{"flat array", R"(["a","b"])", 2, kUsage},
        ModeCase{"not json", "i red it", 2, kUsage},
        ModeCase{"empty input", "", 2, kUsage},
        ModeCase{"trailing text", "[] x", 2, kUsage}));

}  // namespace
}  // namespace tavrin
