/*
 * Walks one support prompter through a made-up calendar, passing each moment in as seconds so that
 * no check has to wait for a date to arrive. The same scenario goes from the schedule checks to
 * the quiet checks to the answer checks, and the later groups rely on the stored dates and the
 * unused session showing left by the earlier ones. A counter replaces the presenter, so a shown
 * prompt is a number going up. The order of two answers and the prompt windows are tested
 * afterwards on objects of their own.
 */
#include "selftest/settings/settings_selftest_support.h"

#include <chrono>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_owner.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "controller/dictation.h"
#include "platform/system_words.h"
#include "support/support_prompt_policy.h"
#include "support/support_prompt_window_controller.h"

namespace tavrin {
namespace {

using Action = SupportPromptPolicy::Action;

// Day zero of the calendar, in seconds; the constants below are offsets added to it. Less1 and
// Less30 mean that many seconds short, as in 8 × 86,400 − 30 = 691,170. Whole seconds of this size
// are exact in a double, so the checks can compare sums with ==.
constexpr double kT0 = 1'800'000'000;
constexpr double kThreeDays = 259'200;
constexpr double kSevenDaysLess1 = 604'799;
constexpr double kSevenDays = 604'800;
constexpr double kEightDaysLess30 = 691'170;
constexpr double kEightDays = 691'200;
constexpr double kNineDays = 777'600;
constexpr double kFourteenDaysLess1 = 1'209'599;
constexpr double kFourteenDays = 1'209'600;
constexpr double kFifteenDays = 1'296'000;
constexpr double kHundredFourDays = 8'985'600;
constexpr double kFiveThousandDays = 432'000'000;

platform::WallTime wallTime(double seconds) {
  return platform::WallTime(std::chrono::duration_cast<platform::WallTime::duration>(
      std::chrono::duration<double>(seconds)));
}

// Matches a whole label, so text that merely contains the wanted words does not count.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
  for (const auto& each : texts) {
    if (each == text) return true;
  }
  return false;
}

// Removes the stored values one key at a time, so a case starts like an install that has never
// recorded a date or an answer.
void forgetSupportDates(Dictation& controller) {
  for (const char* key : {SupportPromptPolicy::firstRunKey, SupportPromptPolicy::nextAskKey,
                          SupportPromptPolicy::neverKey, SupportPromptPolicy::lastActionKey}) {
    controller.preferences.remove(key);
  }
}

// The prompt's answers on one fresh controller.
class SupportScenario {
 public:
  // The presenter's lambda holds this, so the scenario must stay where it was built and nothing
  // may be presented after it is gone. The dates are cleared first because the schedule checks
  // begin with no first-run date.
  explicit SupportScenario(SettingsSelfTestOwner& owner) : owner_(owner) {
    forgetSupportDates(controller());
    prompter().setPresenter([this] { ++presented_; });
  }

  Dictation& controller() { return owner_.controller(); }
  SupportPrompter& prompter() { return owner_.assembly().support().prompter(); }
  // Dates are kept in the controller's preferences, which is how a policy built here can see what
  // the prompter's answers changed.
  SupportPromptPolicy policy() { return SupportPromptPolicy(controller().preferences); }
  int presented() const { return presented_; }
  bool showsNothing(double at) { return !prompter().maybeShow(at) && presented_ == presentedBefore_; }
  void remember() { presentedBefore_ = presented_; }

 private:
  SettingsSelfTestOwner& owner_;
  int presented_ = 0;
  int presentedBefore_ = 0;
};

void scheduleChecks(SettingsSelfTestContext& context, SupportScenario& o) {
  auto policy = o.policy();
  context.check("support: nothing before the first launch date is stored",
                !policy.isDue(kT0) && !o.prompter().maybeShow(kT0) && o.presented() == 0);

  policy.start(kT0);
  context.check("support: an install without a first-run date starts the 7-day clock now",
                policy.firstRun() == kT0 && policy.nextAsk() == kT0 + kSevenDays);

  // A restart that stamped the dates again would move the first ask from day 7 to day 10.
  policy.start(kT0 + kThreeDays);
  context.check("support: starting again never moves the dates",
                policy.firstRun() == kT0 && policy.nextAsk() == kT0 + kSevenDays);

  // One second short of the boundary; answerChecks asks at exactly 7 days and expects the prompt.
  context.check("support: not due before 7 days",
                !o.prompter().maybeShow(kT0 + kSevenDaysLess1) && o.presented() == 0);
}

// Each ask here is for day 8, past the stored day 7, so the date cannot be what refuses; the
// condition set just before it must be. A refusal must also leave the session's single showing
// unused, because answerChecks still needs it.
void quietChecks(SettingsSelfTestContext& context, SupportScenario& o) {
  Dictation& controller = o.controller();
  controller.setRecording(true);
  context.check("support: not shown while recording", !o.prompter().maybeShow(kT0 + kEightDays) &&
                                                          o.presented() == 0 && !o.prompter().shownThisSession());

  controller.setRecording(false);
  context.check("support: the end of a recording is remembered", controller.support.supportQuietSince.has_value());

  // Puts the end of the recording on the test calendar, 30 seconds before the ask: 691,200 −
  // 691,170.
  controller.support.supportQuietSince = wallTime(kT0 + kEightDaysLess30);
  context.check("support: not shown right after a dictation", !o.prompter().maybeShow(kT0 + kEightDays) &&
                                                                  o.presented() == 0 &&
                                                                  !o.prompter().shownThisSession());

  // Without this reset the quiet time could hide the prompt and mask what the next two cases test.
  controller.support.supportQuietSince.reset();
  controller.checks.testing = true;
  // The result is kept in a variable so that the flag is down again before the check is reported.
  const bool hiddenWhileTesting = !o.prompter().maybeShow(kT0 + kEightDays) && o.presented() == 0;
  controller.checks.testing = false;
  context.check("support: not shown while busy (testing)", hiddenWhileTesting);

  // This is a reference, so assigning to it replaces the callback the controller itself holds. The
  // copy in wired puts it back, since answerChecks needs an idle controller.
  auto& downloadRunning = controller.services.models.downloadRunning;
  auto wired = downloadRunning;
  downloadRunning = [] { return true; };
  const bool hiddenWhileDownloading = !o.prompter().maybeShow(kT0 + kEightDays) && o.presented() == 0;
  downloadRunning = wired;
  context.check("support: not shown while a download or setup runs", hiddenWhileDownloading);
}

void answerChecks(SettingsSelfTestContext& context, SupportScenario& o) {
  auto policy = o.policy();
  context.check("support: due after 7 days and shown when idle",
                policy.isDue(kT0 + kSevenDays) && o.prompter().maybeShow(kT0 + kSevenDays) && o.presented() == 1);

  // No answer has been given yet, so the date is still past on day 9 and only the used-up session
  // can refuse.
  context.check("support: at most once per session", !o.prompter().maybeShow(kT0 + kNineDays) && o.presented() == 1);

  // A baseline, so that the checks below count only the link requests these answers cause.
  const int links = o.prompter().linkRequests();
  // The next date counts from the moment of the answer: day 7 plus 7 gives day 14.
  o.prompter().finished(Action::done, kT0 + kSevenDays);
  context.check("support: Done asks again 7 days later and opens nothing",
                policy.nextAsk() == kT0 + kFourteenDays && policy.lastAction() == std::string("done") &&
                    !policy.neverAsk() && o.prompter().linkRequests() == links);

  context.check("support: Done window is exactly 7 days",
                !policy.isDue(kT0 + kFourteenDaysLess1) && policy.isDue(kT0 + kFourteenDays));

  // Day 14 plus 90 gives day 104, which is 8,985,600 seconds.
  o.prompter().finished(Action::support, kT0 + kFourteenDays);
  context.check("support: Support opens the link once and asks again after 90 days",
                policy.nextAsk() == kT0 + kHundredFourDays && policy.lastAction() == std::string("support") &&
                    o.prompter().linkRequests() == links + 1);

  o.prompter().finished(Action::never, kT0 + kHundredFourDays);
  context.check("support: Don't ask me again means never", policy.neverAsk() &&
                                                               policy.lastAction() == std::string("never") &&
                                                               !policy.isDue(kT0 + kFiveThousandDays));

  // Lifts the once-per-session limit, so the refusal on day 5,000 has to come from the stored
  // answer.
  o.prompter().startNewSession();
  context.check("support: never stays never in a later session", !o.prompter().maybeShow(kT0 + kFiveThousandDays));
}

// Both answers fall on day 8: support alone would give day 98, done gives day 15. Expecting day 15
// shows that the answer recorded last replaces the date, even when that brings it nearer.
void latestActionCheck(SettingsSelfTestContext& context) {
  SettingsSelfTestOwner second(context);
  forgetSupportDates(second.controller());
  SupportPromptPolicy policy(second.controller().preferences);
  policy.start(kT0);
  policy.record(Action::support, kT0 + kEightDays);
  policy.record(Action::done, kT0 + kEightDays);
  context.check("support: the latest action sets the next date", policy.nextAsk() == kT0 + kFifteenDays);
}

// Clicks the control an answer names, or closes the window.
void leave(SupportPromptWindowController& prompt, const std::string& answer) {
  // A string that names no button, such as "close", falls through to closing the window.
  if (answer == "support") prompt.supportButton()->performClick();
  else if (answer == "done") prompt.doneButton()->performClick();
  else if (answer == "never") prompt.neverButton()->performClick();
  else prompt.window().close();
}

void windowChecks(SettingsSelfTestContext& context) {
  // Declared before prompts and so destroyed after them, because each controller's callback holds
  // a reference to it.
  std::vector<Action> reported;
  std::vector<std::unique_ptr<SupportPromptWindowController>> prompts;
  for (const std::string answer : {"support", "done", "never", "close"}) {
    auto prompt = std::make_unique<SupportPromptWindowController>(
        [&reported](Action action) { reported.push_back(action); });
    const auto texts = SettingsSelfTestProbes::allLabels(*prompt->window().contentView());
    context.check("support: window has the heading, body, thanks line and three controls (" + answer + ")",
                  contains(texts, SupportPromptWindowController::heading) &&
                      contains(texts, platform::SystemWords::say(SupportPromptWindowController::body)) &&
                      contains(texts, SupportPromptWindowController::thanks) && prompt->supportButton() &&
                      prompt->supportButton()->label() == "Support on Buy Me a Coffee" && prompt->doneButton() &&
                      prompt->doneButton()->label() == "Done" && prompt->neverButton() &&
                      prompt->neverButton()->label() == "Don't ask me again" && !prompt->window().isVisible());
    // Once the window has been left, a further Done click and a further close must report nothing.
    // Four windows therefore give four actions, with the plain close counted as done.
    leave(*prompt, answer);
    prompt->doneButton()->performClick();
    prompt->window().close();
    // Keeps the earlier controllers alive until the final comparison, so an extra report from one
    // of them would still show up there.
    prompts.push_back(std::move(prompt));
  }
  context.check("support: each control and the close button report exactly one action",
                reported == std::vector<Action>{Action::support, Action::done, Action::never, Action::done});
}

}  // namespace

// The first three groups share o and must run in this order; the last two do not use it.
void runSupportPromptChecks(SettingsSelfTestContext& context) {
  SettingsSelfTestOwner owner(context);
  SupportScenario o(owner);
  scheduleChecks(context, o);
  quietChecks(context, o);
  answerChecks(context, o);
  latestActionCheck(context);
  windowChecks(context);
}

}  // namespace tavrin
