/*
 * Joins the schedule, the application's state and the prompt window. schedule arms a delayed
 * maybeShow, which tests everything again and builds the window; the answer returns through
 * finished, which records it and may open the donation page. Hooks other than `now` may be left
 * empty, but `now` is called without a test.
 */
#include "support/support_prompter.h"

#include "support/support_links.h"

namespace tavrin {

SupportPrompter::SupportPrompter(SupportPromptPolicy policy, SupportPromptHooks hooks, DiagnosticsLog& log)
    : policy_(std::move(policy)), hooks_(std::move(hooks)), log_(log) {}

// alive_ is declared last and so destroyed first; late callbacks find it expired and leave the
// prompter alone.
SupportPrompter::~SupportPrompter() = default;

void SupportPrompter::start(double now) {
  if (hooks_.previewOnly && hooks_.previewOnly()) return;
  policy_.start(now);
}

void SupportPrompter::schedule() {
  if ((hooks_.previewOnly && hooks_.previewOnly()) || shown_ || !policy_.isDue(hooks_.now())) return;
  if (!hooks_.after) return;
  std::weak_ptr<bool> alive = alive_;
  hooks_.after(scheduleDelay, [this, alive] {
    if (alive.expired()) return;
    // An inactive application drops this request; another schedule call is needed.
    if (hooks_.applicationActive && !hooks_.applicationActive()) return;
    maybeShow(hooks_.now());
  });
}

bool SupportPrompter::isIdle(double now) const {
  if (hooks_.busy && hooks_.busy()) return false;
  auto quiet = hooks_.quietSince ? hooks_.quietSince() : std::nullopt;
  // No known quiet time counts as quiet. With quiet since 1,000, 1,089 is too early and 1,090
  // passes.
  return !quiet || now - *quiet >= quietSeconds;
}

bool SupportPrompter::maybeShow(double now) {
  // window_ is tested too, since startNewSession clears shown_ even while a prompt is open.
  if (shown_ || window_) return false;
  if (!policy_.isDue(now) || !isIdle(now)) return false;
  shown_ = true;
  log_.log(DiagnosticLevel::info, "support", "prompt-shown");
  if (presenter_) {
    presenter_();
    return true;
  }
  std::weak_ptr<bool> alive = alive_;
  window_ = std::make_unique<SupportPromptWindowController>([this, alive](SupportPromptPolicy::Action action) {
    if (!alive.expired()) finished(action, hooks_.now());
  });
  window_->window().center();
  if (!hooks_.applicationActive || hooks_.applicationActive()) {
    window_->window().makeKeyAndOrderFront();
  } else {
    window_->window().orderFrontRegardless();
  }
  return true;
}

void SupportPrompter::finished(SupportPromptPolicy::Action action, double now) {
  policy_.record(action, now);
  log_.log(DiagnosticLevel::info, "support", "prompt-action",
           {{"action", DiagnosticValue::s(SupportPromptPolicy::rawValue(action))}});
  // Moving it also empties window_, which lets a later session show a prompt.
  retired_ = std::move(window_);
  if (action == SupportPromptPolicy::Action::support) openSupport();
}

void SupportPrompter::openSupport() {
  // Counted before the checks, so requests in a preview run are included.
  ++linkRequests_;
  if (hooks_.previewOnly && hooks_.previewOnly()) return;
  if (!SupportLinks::isOpenableAddress(SupportLinks::donationPage)) return;
  log_.log(DiagnosticLevel::info, "settings", "open-support");
  if (hooks_.openURL) hooks_.openURL(SupportLinks::donationPage);
}

}  // namespace tavrin
