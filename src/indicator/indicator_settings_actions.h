// IndicatorSettingsActions: what the settings window's General page needs of
// the floating indicator, as hooks: the size and position pop-ups' entries
// and current values, their actions, and the "showResultText" switch. The
// actions keep the indicator's own rules (the change gate, the log lines,
// the placement preview); the page only calls them and shows the values read
// back. Made from an IndicatorController that outlives the page. Main thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

class IndicatorController;

struct IndicatorSettingsActions {
  // (represented value, title) pairs in pop-up order.
  using Entries = std::vector<std::pair<std::string, std::string>>;

  std::function<Entries()> sizeEntries;      // "compact" "Small", "comfort" "Medium", "expanded" "Large"
  std::function<Entries()> positionEntries;  // "top", "bottom"; "custom" only while the stored place is custom
  std::function<std::string()> size;            // the raw value in force
  std::function<std::string()> positionChoice;  // "top", "bottom" or "custom"
  std::function<bool()> showResultText;
  // The size pop-up's action with the chosen raw value.
  std::function<void(const std::string& raw)> setSize;
  // The position pop-up's action with the chosen value.
  std::function<void(const std::string& choice)> setPositionChoice;
  // The "showResultText" switch.
  std::function<void()> toggleShowResultText;

  static Entries allPositionEntries();
  static IndicatorSettingsActions of(IndicatorController& indicator);
};

}  // namespace tavrin
