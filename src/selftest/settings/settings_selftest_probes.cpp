/*
 * Turns view trees and log files into plain lists, pointers and yes-or-no answers for the settings
 * checks. One recursive walk carries the searches: the typed collector is built on it, and the
 * label functions are built on the collector. The pointers handed out belong to the tree that was
 * searched, so they are good only while it lives. A missing page, scroll view or log file gives an
 * empty result instead of an error, so a check that looks for something in it fails cleanly.
 */
#include "selftest/settings/settings_selftest_probes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "ui_kit/settings_controls.h"

namespace tavrin {
namespace {

// T can't be deduced from the arguments, so callers have to name it. The visitor is passed down as
// the same object, which lets it gather results over the whole tree.
template <typename T, typename Visit>
void walk(platform::View& view, Visit&& visit) {
  visit(view);
  for (const auto& subview : view.subviews()) walk<T>(*subview, visit);
}

// The cast also accepts derived classes, so a search for buttons finds every kind of button.
template <typename T>
std::vector<T*> all(platform::View& root) {
  std::vector<T*> found;
  walk<T>(root, [&found](platform::View& view) {
    if (auto* typed = dynamic_cast<T*>(&view)) found.push_back(typed);
  });
  return found;
}

// Joins runs of plain spaces only; tabs and line breaks stay. "id=a   role=b" becomes "id=a
// role=b", so a check can search for fields whatever the padding between them.
std::string collapseSpaces(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<std::string> SettingsSelfTestProbes::allLabels(platform::View& view) {
  std::vector<std::string> labels;
  for (auto* field : all<platform::TextField>(view)) labels.push_back(field->stringValue());
  return labels;
}

std::vector<std::string> SettingsSelfTestProbes::labelsOf(const std::vector<platform::View*>& views) {
  std::vector<std::string> labels;
  for (auto* view : views) {
    // Null entries are skipped, so callers may pass views that might not exist.
    if (!view) continue;
    auto more = allLabels(*view);
    labels.insert(labels.end(), more.begin(), more.end());
  }
  return labels;
}

std::vector<platform::View*> SettingsSelfTestProbes::clickTargets(platform::View& root) {
  std::vector<platform::View*> found;
  walk<platform::View>(root, [&found](platform::View& view) {
    const auto& recognizers = view.gestureRecognizers();
    if (std::any_of(recognizers.begin(), recognizers.end(),
                    [](const auto& recognizer) { return recognizer->action() == "showTryPage"; })) {
      found.push_back(&view);
    }
  });
  return found;
}

std::vector<QuickRow*> SettingsSelfTestProbes::quickRows(platform::View& view) { return all<QuickRow>(view); }

std::vector<platform::Button*> SettingsSelfTestProbes::quickButtons(platform::View& view) {
  return all<platform::Button>(view);
}

platform::TabViewItem* SettingsSelfTestProbes::page(const platform::TabView& tabs, std::string_view label) {
  for (const auto& item : tabs.tabViewItems()) {
    if (item->label() == label) return item.get();
  }
  return nullptr;
}

std::vector<std::string> SettingsSelfTestProbes::pageLabels(const platform::TabView& tabs, std::string_view label) {
  auto* item = page(tabs, label);
  if (!item || !item->view()) return {};
  return allLabels(*item->view());
}

std::vector<std::string> SettingsSelfTestProbes::documentLabels(const platform::TabViewItem& item) {
  // A page with no view, or with a view that doesn't scroll, gives a null pointer here and so an
  // empty list.
  auto* scroll = dynamic_cast<platform::ScrollView*>(item.view().get());
  if (!scroll || !scroll->documentView()) return {};
  std::vector<platform::View*> views;
  for (const auto& subview : scroll->documentView()->subviews()) views.push_back(subview.get());
  return labelsOf(views);
}

bool SettingsSelfTestProbes::contains(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// An empty `wanted` list gives true.
bool SettingsSelfTestProbes::containsAll(const std::vector<std::string>& texts,
                                         const std::vector<std::string>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&texts](const auto& text) { return contains(texts, text); });
}

bool SettingsSelfTestProbes::has(std::string_view haystack, std::string_view text) {
  return haystack.find(text) != std::string_view::npos;
}

std::string SettingsSelfTestProbes::logText(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The error_code forms keep a missing folder from throwing. An error part-way ends the loop, and
  // the files found so far are still read.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A prefix test, so names with something after ".log" are taken as well.
    if (it->path().filename().string().starts_with("vemovantle.log")) files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting by name makes the joined text repeatable, with the
  // plain name before the longer ones.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    // A file that can't be opened is left out and the rest are still joined.
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    text += content.str();
  }
  return collapseSpaces(text);
}

}  // namespace tavrin
