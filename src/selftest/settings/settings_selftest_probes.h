// SettingsSelfTestProbes: the view-tree walkers and small predicates the
// settings self-test's checks compute their verdicts from. Walkers go in
// pre-order (the view first, then each subview's result in order) and
// include hidden views. Nothing here changes a view. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/view.h"

namespace tavrin {

class QuickRow;

class SettingsSelfTestProbes {
 public:
  // The string value of every text field in the tree.
  static std::vector<std::string> allLabels(platform::View& view);
  // `allLabels` of each view, joined in order.
  static std::vector<std::string> labelsOf(const std::vector<platform::View*>& views);
  // Every view with a click recogniser whose action is "showTryPage" (once each).
  static std::vector<platform::View*> clickTargets(platform::View& view);
  static std::vector<QuickRow*> quickRows(platform::View& view);
  // Every button of any kind in the tree (quick rows too).
  static std::vector<platform::Button*> quickButtons(platform::View& view);

  // The first tab item with that label; none when there is none.
  static platform::TabViewItem* page(const platform::TabView& tabs, std::string_view label);
  // `allLabels` of that page's view; empty when the page or its view is missing.
  static std::vector<std::string> pageLabels(const platform::TabView& tabs, std::string_view label);
  // `allLabels` of every subview of a scrolling page's document view, in order.
  static std::vector<std::string> documentLabels(const platform::TabViewItem& item);

  // Whether one entry equals `text` exactly.
  static bool contains(const std::vector<std::string>& texts, std::string_view text);
  static bool containsAll(const std::vector<std::string>& texts, const std::vector<std::string>& wanted);
  // Whether `text` occurs anywhere in `haystack` (case-sensitive).
  static bool has(std::string_view haystack, std::string_view text);

  // The text of the log files ("vemovantle.log" and its older numbered
  // files) in `folder`, joined, every run of spaces made one.
  static std::string logText(const std::filesystem::path& folder);
};

}  // namespace tavrin
