/*
 * Checks the short texts shown for a style, the rule that picks one notice after a paste, the
 * reduced result passed on as status, and the loading words. The text functions are static and
 * read a JSON result whose details sit under one "gemma" object, so the tests build small results
 * and compare the strings. The word picker does hold state: what it returned last limits what it
 * may return next.
 */
#include <gtest/gtest.h>

#include <set>

#include "indicator/loading_word_picker.h"
#include "indicator/style_indicator_text.h"

namespace tavrin {
namespace {

using platform::Json;
using S = StyleIndicatorText;

// Takes the fields by value and moves them in, so callers can pass a temporary without a copy.
Json gemma(Json fields) { return Json{{"gemma", std::move(fields)}}; }

TEST(StyleIndicatorTextTest, LabelsStatusAndNotice) {
  EXPECT_EQ(S::label("default"), std::nullopt);
  EXPECT_EQ(S::label("prompt"), "Prompt");
  EXPECT_EQ(S::label("clean"), "Tidy");
  EXPECT_EQ(S::label("coding"), "");
  EXPECT_EQ(S::status("clean"), "Tidying your text…");
  EXPECT_EQ(S::status("story"), std::nullopt);
  EXPECT_EQ(S::notice("clean"), "Pasted without Tidy mode");
}

TEST(StyleIndicatorTextTest, WrongTypesCountAsAbsent) {
  EXPECT_EQ(S::missedStyle(gemma({{"style", "clean"}, {"style_applied", false}})), "clean");
  EXPECT_EQ(S::missedStyle(gemma({{"style", "clean"}, {"style_applied", true}})), std::nullopt);
  // The number 0 is not the boolean false, so this does not count as a missed style.
  EXPECT_EQ(S::missedStyle(gemma({{"style", "clean"}, {"style_applied", 0}})), std::nullopt);
  EXPECT_EQ(S::missedStyle(gemma({{"style", "default"}, {"style_applied", false}})), std::nullopt);
  EXPECT_EQ(S::missedStyle(Json{{"gemma", "prompt"}}), std::nullopt);
  EXPECT_EQ(S::resultStyle(Json{{"gemma", Json::array()}}), std::nullopt);
  EXPECT_TRUE(S::unsure(gemma({{"style_unsure", "kudai"}})).empty());
  EXPECT_EQ(S::skillNotice(gemma({{"style_skill", nullptr}})), std::nullopt);
  // When "gemma" is not an object there is nothing to reduce, and the result comes back unchanged.
  EXPECT_EQ(S::metricsForStatus(Json{{"gemma", 3}, {"seconds", 1}}), (Json{{"gemma", 3}, {"seconds", 1}}));
}

TEST(StyleIndicatorTextTest, UnsureWordsAskAndNotSure) {
  // Words are trimmed, entries that are not strings are skipped, and the list stops at three,
  // which is why "d" is missing from the expected value.
  Json words = Json::array({"  kudai ", "", 7, "b", "c", "d"});
  EXPECT_EQ(S::unsure(gemma({{"style_unsure", words}})), (std::vector<std::string>{"kudai", "b", "c"}));
  EXPECT_EQ(S::ask({"kudai"}), "Didn't get: kudai. Say it again");
  EXPECT_EQ(S::ask({"a", "bb", "ccc"}), "Didn't get: a, bb, ccc. Say it again");
  // Words are named together or not at all: a list too long for the pill gives the general
  // sentence rather than a cut one.
  EXPECT_EQ(S::ask({"extraordinarily", "unpronounceable", "word"}), "Didn't get that. Say it again");
  EXPECT_EQ(S::ask({}), "Didn't get that. Say it again");
  EXPECT_EQ(S::notSure({"a", "b"}), "Not sure about: a, b");
}

TEST(StyleIndicatorTextTest, FormatNotices) {
  auto skill = [](Json s) { return gemma({{"style_skill", std::move(s)}}); };
  EXPECT_EQ(S::skillNotice(skill({{"label", "Email"}, {"length", "short"}})), "Written as Email · short");
  // Medium length goes unmentioned, while short is appended after the label.
  EXPECT_EQ(S::skillNotice(skill({{"label", "Email"}, {"length", "medium"}})), "Written as Email");
  // The first missing detail is named and the rest are counted, so three entries read as "buyer
  // +2".
  EXPECT_EQ(S::skillNotice(skill({{"label", "Sale deed"}, {"missing", {"buyer", "25", "date"}}})),
            "Check: buyer +2");
  EXPECT_EQ(S::skillNotice(skill({{"label", "Sale deed"}, {"missing", {"buyer"}}})), "Check: buyer");
  EXPECT_EQ(S::skillNotice(skill({{"label", "  "}})), std::nullopt);
  std::string wide(60, 'W');
  EXPECT_EQ(S::skillNotice(skill({{"label", wide}})), "Written in your format");
  EXPECT_EQ(S::skillNotice(skill({{"label", "Email"}, {"missing", {wide}}})), "Check: a detail may be missing");
  // The two fallback texts must fit by themselves, because nothing shorter replaces them when a
  // label or detail is too wide.
  EXPECT_TRUE(S::noticeFits("Check: a detail may be missing"));
  EXPECT_TRUE(S::noticeFits("Written in your format"));
}

TEST(StyleIndicatorTextTest, AfterPasteNoticeRule) {
  // Both an unsure word and a missing detail are present, and the missing detail wins.
  Json unsureAndCheck = gemma({{"style_unsure", {"kudai"}}, {"style_skill", {{"label", "Email"}, {"missing", {"x"}}}}});
  EXPECT_EQ(S::afterPasteNotice(unsureAndCheck, S::Retry::none, S::Clarify::no), "Check: x");
  // Unsure words in turn come before a missed style. With Clarify::yes they are passed over and
  // the style notice shows; with a kept recording no notice is given for this same result.
  Json unsureOnly = gemma({{"style_unsure", {"kudai"}}, {"style", "clean"}, {"style_applied", false}});
  EXPECT_EQ(S::afterPasteNotice(unsureOnly, S::Retry::none, S::Clarify::no), "Not sure about: kudai");
  EXPECT_EQ(S::afterPasteNotice(unsureOnly, S::Retry::none, S::Clarify::yes), "Pasted without Tidy mode");
  EXPECT_EQ(S::afterPasteNotice(unsureOnly, S::Retry::keptRecording, S::Clarify::no), std::nullopt);
}

TEST(StyleIndicatorTextTest, MetricsReplaceWordsByCounts) {
  // The skill here is "other", so its name and label must not reach the status. The words and
  // missing details leave as counts, 2 and 3.
  Json result = gemma({{"style", "prompt"},
                       {"style_unsure", {"kudai", "b"}},
                       {"style_route", "x"},
                       {"style_skill", {{"skill", "other"}, {"name", "n"}, {"label", "l"}, {"missing", {1, 2, 3}}}}});
  Json metrics = S::metricsForStatus(result);
  const Json& g = metrics["gemma"];
  EXPECT_FALSE(g.contains("style_unsure"));
  EXPECT_EQ(g["style_unsure_count"], 2);
  EXPECT_EQ(g["style_route"], "x");
  EXPECT_EQ(g["style_skill"], (Json{{"skill", "other"}, {"missing_count", 3}}));
  Json named = gemma({{"style_skill", {{"skill", "wedding"}, {"name", "Card"}, {"label", "Card"}}}});
  EXPECT_EQ(S::metricsForStatus(named)["gemma"]["style_skill"]["name"], "Card");
  // An absent list of missing details still gives a count of 0, so a reader of the status finds
  // the key either way.
  EXPECT_EQ(S::metricsForStatus(named)["gemma"]["style_skill"]["missing_count"], 0);
}

TEST(LoadingWordPickerTest, NeverRepeatsTheWordBefore) {
  // Duplicates collapse in a set, so this counts distinct words; adding or removing one means
  // changing the number.
  std::set<std::string> distinct(LoadingWordPicker::words().begin(), LoadingWordPicker::words().end());
  EXPECT_EQ(distinct.size(), 34u);
  LoadingWordPicker picker;
  std::string before;
  for (int i = 0; i < 200; ++i) {
    std::string word = picker.next();
    EXPECT_NE(word, before);
    EXPECT_TRUE(word.ends_with("…"));
    before = word;
  }
  // A fixed source makes the choice predictable. Answering 0 twice cannot give the same word
  // twice, so the second call moves on to another; the third may return to the first word because
  // just the latest one is barred.
  LoadingWordPicker zero([](int) { return 0; });
  EXPECT_EQ(zero.next(), "Mumbling…");
  EXPECT_EQ(zero.next(), "Murmuring…");
  EXPECT_EQ(zero.next(), "Mumbling…");
  // This source answers outside the range it was asked for, and the picker must still land on a
  // word.
  LoadingWordPicker wild([](int n) { return n + 100; });
  EXPECT_EQ(wild.next(), "Marinating…");
}

}  // namespace
}  // namespace tavrin
