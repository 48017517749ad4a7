/*
 * Binds the hooks to one live controller by reference, so a read gives the controller's present
 * value and a change goes through its own setters; nothing is cached here. Copies of the struct
 * share that controller, which must outlive them all. The first half of an entry is the text that
 * the matching set hook passes on.
 */
#include "indicator/indicator_settings_actions.h"

#include "indicator/indicator_controller.h"

namespace tavrin {

IndicatorSettingsActions::Entries IndicatorSettingsActions::allPositionEntries() {
  return {{"top", "Top"}, {"bottom", "Bottom"}, {"custom", "Where I put it"}};
}

IndicatorSettingsActions IndicatorSettingsActions::of(IndicatorController& indicator) {
  IndicatorSettingsActions actions;
  actions.sizeEntries = [] {
    Entries entries;
    for (IndicatorSize size : kAllIndicatorSizes) entries.emplace_back(rawValue(size), title(size));
    return entries;
  };
  actions.positionEntries = [&indicator] {
    Entries entries = allPositionEntries();
    // Removes "custom" only because allPositionEntries() lists it last; keep that order when
    // adding an entry.
    if (indicator.indicatorPosition().kind() != IndicatorPosition::Kind::custom) entries.pop_back();
    return entries;
  };
  actions.size = [&indicator] { return std::string(rawValue(indicator.indicatorSize())); };
  actions.positionChoice = [&indicator] { return std::string(indicator.indicatorPosition().choice()); };
  actions.showResultText = [&indicator] { return indicator.showResultText(); };
  actions.setSize = [&indicator](const std::string& raw) { indicator.setIndicatorSize(raw); };
  actions.setPositionChoice = [&indicator](const std::string& choice) { indicator.setIndicatorPositionChoice(choice); };
  actions.toggleShowResultText = [&indicator] { indicator.toggleShowResultText(); };
  return actions;
}

}  // namespace tavrin
