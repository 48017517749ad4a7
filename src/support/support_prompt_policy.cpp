/*
 * Keeps the schedule of the support prompt entirely in the preference store, so it survives a
 * restart. start seeds the dates, isDue compares the next one with the caller's time, and record
 * moves it or ends the asking. The clock is always passed in as `now`, which must be in the same
 * seconds as the stored dates.
 */
#include "support/support_prompt_policy.h"

#include <cmath>

namespace tavrin {

const char* SupportPromptPolicy::rawValue(Action action) {
  switch (action) {
    case Action::done: return "done";
    case Action::never: return "never";
    case Action::support: return "support";
  }
  return "done";
}

// Searches through rawValue, so both directions share one spelling; the match is exact and
// case-sensitive.
std::optional<SupportPromptPolicy::Action> SupportPromptPolicy::actionFromRaw(std::string_view raw) {
  for (Action action : {Action::done, Action::never, Action::support}) {
    if (raw == rawValue(action)) return action;
  }
  return std::nullopt;
}

SupportPromptPolicy::SupportPromptPolicy(platform::Preferences defaults) : defaults_(std::move(defaults)) {}

std::optional<double> SupportPromptPolicy::date(const char* key) const {
  auto value = defaults_.object(key);
  if (!value || !value->is_number()) return std::nullopt;
  double seconds = value->get<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::optional<double> SupportPromptPolicy::firstRun() const { return date(firstRunKey); }
std::optional<double> SupportPromptPolicy::nextAsk() const { return date(nextAskKey); }
bool SupportPromptPolicy::neverAsk() const { return defaults_.boolForKey(neverKey); }
std::optional<std::string> SupportPromptPolicy::lastAction() const {
  auto value = defaults_.object(lastActionKey);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void SupportPromptPolicy::start(double now) {
  // A junk value counts as absent and is replaced, so it cannot hold the schedule.
  if (!firstRun()) defaults_.set(firstRunKey, now);
  // Checked apart from the first run: if only this date is missing, the seven days count from now,
  // not from the stored first launch.
  if (!nextAsk()) defaults_.set(nextAskKey, now + firstAsk);
}

bool SupportPromptPolicy::isDue(double now) const {
  if (neverAsk()) return false;
  auto next = nextAsk();
  // The boundary counts as due.
  return next && now >= *next;
}

void SupportPromptPolicy::record(Action action, double now) {
  defaults_.set(lastActionKey, rawValue(action));
  switch (action) {
    // Counted from the answer, not from the old date: done at 1,000,000 gives 1,604,800.
    case Action::done: defaults_.set(nextAskKey, now + afterDone); break;
    case Action::support: defaults_.set(nextAskKey, now + afterSupport); break;
    // The next date stays as it was, because isDue tests this flag first.
    case Action::never: defaults_.set(neverKey, true); break;
  }
}

}  // namespace tavrin
