// SupportPromptPolicy: when to ask the user for support, kept in four
// preference keys of the store it is given. The first ask comes 7 days after
// the first launch; "done" moves it 7 days on, "support" 90 days, "never" ends
// it. Dates are stored as seconds since 1970; a stored date that is not a
// finite number reads as absent, so junk never makes the prompt due. Any
// thread (the store is thread-safe); the controller calls it on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/preferences.h"

namespace tavrin {

class SupportPromptPolicy {
 public:
  enum class Action { done, never, support };

  static constexpr const char* firstRunKey = "supportFirstRun";
  static constexpr const char* nextAskKey = "supportNextAsk";
  static constexpr const char* neverKey = "supportNeverAsk";
  static constexpr const char* lastActionKey = "supportLastAction";
  static constexpr double day = 86'400;
  static constexpr double firstAsk = 604'800;
  static constexpr double afterDone = 604'800;
  static constexpr double afterSupport = 7'776'000;

  static const char* rawValue(Action action);
  static std::optional<Action> actionFromRaw(std::string_view raw);

  explicit SupportPromptPolicy(platform::Preferences defaults);

  std::optional<double> firstRun() const;
  std::optional<double> nextAsk() const;
  bool neverAsk() const;
  std::optional<std::string> lastAction() const;

  // At launch: stores the first run and the first ask when absent; never changes them.
  void start(double now);
  bool isDue(double now) const;
  void record(Action action, double now);

  const platform::Preferences& defaults() const { return defaults_; }

 private:
  std::optional<double> date(const char* key) const;

  platform::Preferences defaults_;
};

}  // namespace tavrin
