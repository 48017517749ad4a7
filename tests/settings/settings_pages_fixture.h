// The Modes, Vocabulary and Model pages in a settings window on a private
// preferences domain, data folder and log: a vocabulary file, a corrections
// file, a stand-in for the models subsystem's facts, and the page sweep that
// checks every page's margins and that its last control can be scrolled to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "settings/corrections_list.h"
#include "settings/model_language_list.h"
#include "settings/settings_model_page.h"
#include "settings/settings_modes_page.h"
#include "settings/settings_vocabulary_page.h"
#include "settings_fixture.h"
#include "text/correction_outcomes.h"
#include "text/vocabulary_editor.h"

namespace tavrin::testing {

class SettingsPagesFixture : public SettingsFixture {
 public:
  SettingsPagesFixture()
      : store(dir.path() / "data" / "replacements.json", log),
        editor(store, preferences, log),
        outcomes(log, outcomeHooks()),
        corrections(outcomes, log, [this] { return correctionsFile; }),
        vocabulary(editor, corrections),
        languages(languageHooks()),
        model(modelHooks(), languages),
        modes(modesHooks()) {
    options.reads.gemmaEndpoint = [this] { return endpoint; };
    options.reads.dictationStyle = [this] { return style; };
    options.reads.isLite = [this] { return lite; };
    options.slots.modes = [this](SettingsPageContext& c) { modes.build(c); };
    options.slots.vocabulary = [this](SettingsPageContext& c) { vocabulary.build(c); };
    options.slots.model = [this](SettingsPageContext& c) { model.build(c); };
  }

  CorrectionOutcomes::Hooks outcomeHooks() {
    CorrectionOutcomes::Hooks hooks;
    hooks.correctionsURL = [this] { return correctionsFile; };
    hooks.correctionsChanged = [this] { corrections.rebuildCorrections(); };
    return hooks;
  }
  ModelLanguageList::Hooks languageHooks() {
    return {[this] { return lite; }, [this] { return catalog; }, [this] { return installed; },
            [this] { return downloading; }};
  }
  SettingsModelPage::Hooks modelHooks() {
    SettingsModelPage::Hooks hooks;
    hooks.isLite = [this] { return lite; };
    hooks.editionUnavailableReason = [this](const std::string& edition) -> std::optional<std::string> {
      if (edition == unavailableEdition) return std::string("Needs a Mac with Apple silicon.");
      return std::nullopt;
    };
    hooks.editionFilesOnDisk = [this](const std::string& edition) { return edition == onDisk; };
    hooks.aiInfo = [this] { return aiInfo; };
    hooks.memoryGB = [this] { return memory; };
    hooks.switchModel = [this](const std::string& edition) { performed.push_back("switch:" + edition); };
    hooks.refreshAIStatus = [this] { ++aiStatusChecks; };
    hooks.downloadLiteLanguage = [this](const std::string& code) { performed.push_back("download:" + code); };
    return hooks;
  }
  SettingsModesPage::Hooks modesHooks() {
    SettingsModesPage::Hooks hooks;
    // The owner of the mode applies the change gate itself.
    hooks.setStyle = [this](const std::string& mode) {
      if (gateOpen && (mode == "default" || mode == "prompt")) style = mode;
    };
    hooks.builtInFormatLabels = [this] { return builtIn; };
    hooks.userFormats = [this] { return userFormats; };
    hooks.addFormat = [this] { performed.push_back("addFormat"); };
    return hooks;
  }

  std::optional<std::string> endpoint = std::string("http://127.0.0.1:11434");
  std::string style = "default";
  bool lite = false;
  std::string unavailableEdition;
  std::string onDisk;
  std::optional<SettingsModelPage::AIStatus> aiInfo;
  double memory = 32;
  int aiStatusChecks = 0;
  std::vector<LiteLanguage> catalog;
  std::vector<std::string> installed;
  std::optional<std::string> downloading;
  std::vector<std::string> builtIn = {"Email", "Letter", "Story", "Image prompt", "Tweet", "Summary"};
  std::vector<std::string> userFormats;
  std::filesystem::path correctionsFile = dir.path() / "data" / "corrections.json";

  VocabularyStore store;
  VocabularyEditor editor;
  CorrectionOutcomes outcomes;
  CorrectionsList corrections;
  SettingsVocabularyPage vocabulary;
  ModelLanguageList languages;
  SettingsModelPage model;
  SettingsModesPage modes;
};

// The page stack of the tab item with that label.
inline platform::StackView* pageStack(SettingsWindow& window, const std::string& label) {
  for (const auto& item : window.tabs()->tabViewItems()) {
    if (item->label() != label) continue;
    auto* scroll = dynamic_cast<platform::ScrollView*>(item->view().get());
    return scroll ? dynamic_cast<platform::StackView*>(scroll->documentView()) : nullptr;
  }
  return nullptr;
}

// No two neighbours of a row overlap: a text that does not fit wraps rather
// than run under the control beside it.
inline void expectRowsApart(platform::View& view, const std::string& where) {
  auto* stack = dynamic_cast<platform::StackView*>(&view);
  if (stack && stack->orientation() == platform::Orientation::horizontal && !view.isHiddenOrHasHiddenAncestor()) {
    const auto attached = stack->attachedViews();
    for (std::size_t k = 1; k < attached.size(); ++k) {
      const auto before = attached[k - 1]->frame();
      const auto after = attached[k]->frame();
      EXPECT_GE(after.minX() + 0.5, before.maxX()) << where;
      EXPECT_GE(after.width(), 0) << where;
    }
  }
  for (const auto& sub : view.subviews()) expectRowsApart(*sub, where);
}

// The page sweep: at the window's size, then at its minimum size, each page
// starts 18-26 points from the top, every visible row keeps 14 points to the
// sides and 23 to the bottom of its stack, and its last row can be scrolled into view.
inline void sweepPages(SettingsWindow& window, const std::vector<std::string>& pages) {
  auto* w = window.window();
  const platform::Rect remembered = w->frame();
  for (const platform::Size size : {remembered.size, w->minSize()}) {
    w->setFrame(platform::Rect(remembered.origin, size));
    const int width = static_cast<int>(size.width);
    for (const auto& label : pages) {
      ASSERT_TRUE(window.selectPage(label)) << label;
      window.syncSettingsNavigation();
      w->layoutIfNeeded();
      auto* stack = pageStack(window, label);
      ASSERT_NE(stack, nullptr) << label;
      auto* clip = stack->superview();
      ASSERT_FALSE(stack->arrangedSubviews().empty()) << label;
      const auto first = stack->arrangedSubviews().front();
      const auto top = first->convertRectTo(first->bounds(), clip);
      EXPECT_GE(top.minY(), 18) << label << " at " << width;
      EXPECT_LE(top.minY(), 26) << label << " at " << width;
      const auto bounds = stack->bounds();
      // The page follows the window: the stack is the clip view's width.
      EXPECT_EQ(bounds.width(), clip->bounds().width()) << label << " at " << width;
      EXPECT_GT(bounds.width(), size.width - 330) << label << " at " << width;
      for (const auto& view : stack->arrangedSubviews()) {
        if (view->isHidden()) continue;
        const auto r = view->convertRectTo(view->bounds(), stack);
        EXPECT_GE(r.minX(), 14) << label << " at " << width;
        EXPECT_LE(r.maxX(), bounds.width() - 14) << label << " at " << width;
        EXPECT_LE(r.maxY(), bounds.height() - 23) << label << " at " << width;
      }
      expectRowsApart(*stack, label + " at " + std::to_string(width));
      const auto last = stack->arrangedSubviews().back();
      last->scrollRectToVisible(last->bounds());
      const auto seen = last->convertRectTo(last->bounds(), clip);
      const auto visible = clip->bounds();
      EXPECT_LE(seen.maxY(), visible.maxY() + 1) << label << " at " << width;
      EXPECT_GE(seen.minY(), visible.minY() - 1) << label << " at " << width;
      static_cast<platform::ClipView*>(clip)->scrollToPoint({0, 0});
    }
  }
  w->setFrame(remembered);
}

}  // namespace tavrin::testing
