// The indicator's texts on the reply road: the ask text from the held words,
// the after-paste notices chosen from the result's "gemma" object, the
// worker metrics kept as counts, the preview closing the settings gate, and
// the General page's indicator actions.
#include <gtest/gtest.h>

#include "indicator/indicator_settings_actions.h"
#include "platform/audio/sound_player.h"
#include "platform/bundle.h"
#include "take_fixture.h"

namespace tavrin::testing {
namespace {

using State = DictationIndicatorView::State;
using platform::Json;

// Each test gets its own fixture, but the bundle root, the sound journal and the screen list are
// set through static calls, so they belong to the process and not to the fixture. That is why the
// constructor puts all three into a known state.
class IndicatorReplyTest : public TakeTest {
 protected:
  IndicatorReplyTest() {
    platform::Bundle::overrideMainRoot(takeBuildDir());
    platform::SoundPlayer::clearJournal();
    platform::Screen::resetScreens();
  }
  // The root override is static and would otherwise stay in force for whichever test runs next in
  // this process.
  ~IndicatorReplyTest() override { platform::Bundle::overrideMainRoot(std::nullopt); }

  IndicatorController& indicator() { return assembly_->indicator(); }
  const std::optional<std::string>& pillText() { return indicator().view().statusText(); }

  // Every test calls this before it touches the indicator or starts a take. The paste judgement is
  // fixed here so that the notices under test depend on the reply and not on how a paste was
  // judged.
  void start() {
    build();
    dictation().services.indicator.configure();
    confirmation_->pasteConfidenceOverride = PasteJudgement{true, "AXTextArea"};
  }

  // Accepts any Json value, not just an object, which the mistyped row of the notice table relies
  // on. The whole "gemma" entry is replaced, so nothing from the base result is merged in.
  Json styled(const std::string& text, const Json& gemma) {
    Json r = result(text);
    r["gemma"] = gemma;
    return r;
  }
};

// Follows one held take to its end: the reply opens the ask, the ask runs out unanswered, the text
// is typed, and the notice then names the same words. From the six entries, " draft " becomes
// "draft", "" and 7 drop out, "send" and "the" fill the three places, and "extra" is left over.
TEST_F(IndicatorReplyTest, AHeldPromptAsksWithItsWordsAndIsTypedWithTheNotSureNotice) {
  start();
  recordTake();
  // Blank and non-text entries are skipped, words are trimmed, three at most.
  reply(styled("send the draft", {{"style", "prompt"},
                                  {"style_unsure", Json::array({" draft ", "", 7, "send", "the", "extra"})}}));
  ASSERT_TRUE(session_->askWaiting());
  EXPECT_EQ(indicator().view().state(), State::ask);
  EXPECT_EQ(pillText(), std::optional<std::string>("Didn't get: draft, send, the. Say it again"));

  // The metrics keep counts, never the words or the text.
  const Json& metrics = confirmation_->decodeMetrics;
  EXPECT_FALSE(metrics.contains("text"));
  EXPECT_FALSE(metrics["gemma"].contains("style_unsure"));
  // The count covers the raw array, so the blank, the number and the fourth word are included: 6,
  // not the 3 shown.
  EXPECT_EQ(metrics["gemma"]["style_unsure_count"], 6);

  // Goes just past the ask window with no second take, which releases the held text.
  run(AskAgainHold::askSeconds + 0.2);
  EXPECT_EQ(front_.text(), "send the draft");
  EXPECT_EQ(indicator().view().state(), State::notice);
  EXPECT_EQ(pillText(), std::optional<std::string>("Not sure about: draft, send, the"));
  run(1.6);
  EXPECT_FALSE(indicator().panel()->isVisible());
}

// Three words again, so length decides here, not number: "extraordinary, unbelievable, words" is
// 34 characters, against 16 for "draft, send, the".
TEST_F(IndicatorReplyTest, ALongListOfWordsAsksTheGenericWay) {
  start();
  recordTake();
  reply(styled("x", {{"style", "prompt"}, {"style_unsure", Json::array({"extraordinary", "unbelievable", "words"})}}));
  ASSERT_TRUE(session_->askWaiting());
  EXPECT_EQ(pillText(), std::optional<std::string>("Didn't get that. Say it again"));
}

TEST_F(IndicatorReplyTest, TheAfterPasteNoticeFollowsTheResult) {
  struct Case {
    const char* name;
    Json gemma;
    bool askAgain;
    std::optional<std::string> notice;  // none: the plain tick
  };
  // No row may be held: unsure words lead to an ask only in "prompt" style with ask-again on, and
  // each row with such words lacks one of the two. Where details are missing they win over unsure
  // words, and only the first is named: "date", "place" gives "date +1".
  const std::vector<Case> cases = {
      {"missed tidy", {{"style", "clean"}, {"style_applied", false}}, true, "Pasted without Tidy mode"},
      {"format", {{"style", "default"}, {"style_skill", {{"label", "Email"}, {"length", "short"}}}}, true,
       "Written as Email · short"},
      {"format missing details",
       {{"style", "prompt"}, {"style_unsure", Json::array({"a"})},
        {"style_skill", {{"label", "Email"}, {"missing", Json::array({"date", "place"})}}}},
       false, "Check: date +1"},
      {"unsure, ask-again off", {{"style", "prompt"}, {"style_unsure", Json::array({"a", "b"})}}, false,
       "Not sure about: a, b"},
      {"unsure in another mode", {{"style", "clean"}, {"style_unsure", Json::array({"a"})}}, true,
       "Not sure about: a"},
      {"a mistyped gemma", Json::array({1}), true, std::nullopt},
      {"plain", Json::object(), true, std::nullopt},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each row, since all rows share one session and the previous value would carry over.
    dictation().preferences.set("askAgainEnabled", c.askAgain);
    recordTake();
    reply(styled("hello there", c.gemma));
    EXPECT_FALSE(session_->askWaiting());
    // Pastes pile up in the same front text from row to row, so only the last 11 characters, the
    // length of "hello there", are compared.
    EXPECT_EQ(front_.text().substr(front_.text().size() - 11), "hello there");
    if (c.notice) {
      EXPECT_EQ(indicator().view().state(), State::notice);
      EXPECT_EQ(pillText(), c.notice);
    } else {
      EXPECT_EQ(indicator().view().state(), State::success);
    }
    // Lets the notice or tick run out before the next row starts its take.
    run(2.0);
  }
}

TEST_F(IndicatorReplyTest, ThePreviewClosesTheSettingsGateAndRefusesPresses) {
  start();
  EXPECT_TRUE(dictation().canChangeSettings());
  indicator().previewIndicatorAndSounds();
  ASSERT_TRUE(indicator().previewRunning());
  EXPECT_FALSE(dictation().canChangeSettings());
  // A copy taken while the preview runs; the check after it ends has to ask for the document
  // again.
  const auto status = dictation().runtimeStatus.document();
  EXPECT_EQ(status["indicatorPreview"], true);
  EXPECT_EQ(status["indicatorVisible"], true);
  EXPECT_EQ(status["indicatorLayoutMode"], indicator().layoutMode());
  EXPECT_NE(status["indicatorFrame"], "{{0, 0}, {0, 0}}");
  dictation().take.setActivationSource("primary");
  // This press would normally start a take. It must leave recording off and log its reason exactly
  // once.
  dictation().toggle();
  EXPECT_FALSE(dictation().recording());
  EXPECT_EQ(linesWith("reason=preview-running").size(), 1U);
  // A setting changed during the preview is refused.
  const auto actions = IndicatorSettingsActions::of(indicator());
  actions.setSize("expanded");
  EXPECT_EQ(actions.size(), "compact");
  // Nothing stops the preview by hand; it has to end by itself within this time and reopen the
  // gate.
  run(12.0);
  EXPECT_FALSE(indicator().previewRunning());
  EXPECT_TRUE(dictation().canChangeSettings());
  EXPECT_EQ(dictation().runtimeStatus.document()["indicatorPreview"], false);
}

TEST_F(IndicatorReplyTest, TheGeneralPageActionsChangeAndReadBack) {
  start();
  const auto actions = IndicatorSettingsActions::of(indicator());
  using Entries = IndicatorSettingsActions::Entries;
  EXPECT_EQ(actions.sizeEntries(), (Entries{{"compact", "Small"}, {"comfort", "Medium"}, {"expanded", "Large"}}));
  // "custom" is not offered yet; it joins the end of the list once a drag has saved a place.
  EXPECT_EQ(actions.positionEntries(), (Entries{{"top", "Top"}, {"bottom", "Bottom"}}));

  int synced = 0;
  dictation().services.windows.syncSettings = [&synced] { ++synced; };
  actions.setSize("expanded");
  actions.setSize("Huge");  // not a size: nothing
  EXPECT_EQ(actions.size(), "expanded");
  // Two calls but one log line: the refused "Huge" must not be recorded as a change.
  EXPECT_EQ(linesWith("key=indicatorSize").size(), 1U);

  actions.setPositionChoice("bottom");
  actions.setPositionChoice("custom");  // only a drag makes a custom place
  EXPECT_EQ(actions.positionChoice(), "bottom");
  // The page is shown again after a change (the settings window may refresh too).
  EXPECT_GE(synced, 1);
  // Earlier changes have already raised the count, so the later check needs this baseline rather
  // than zero.
  const int syncedBeforeToggle = synced;

  indicator().saveIndicatorPosition(IndicatorPosition::custom(0.25, 0.8), "drag");
  EXPECT_EQ(actions.positionChoice(), "custom");
  EXPECT_EQ(actions.positionEntries().back(), (std::pair<std::string, std::string>{"custom", "Where I put it"}));

  EXPECT_TRUE(actions.showResultText());
  actions.toggleShowResultText();
  EXPECT_FALSE(actions.showResultText());
  EXPECT_GT(synced, syncedBeforeToggle);
}

}  // namespace
}  // namespace tavrin::testing
