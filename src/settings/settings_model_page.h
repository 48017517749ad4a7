// SettingsModelPage: the Model page: the two engine editions (the installed
// one "In use", the other a "Use"/"Download" button or "Not available on this
// Mac"), the edition switch's note, bar, Cancel and Retry, the "On-device AI"
// card with its memory note, note and download bar, and with the Lite
// edition the "Languages" group (ModelLanguageList). It shows the state at
// build time; the models subsystem updates the views it finds in the
// registry under the names below. Every models fact and action arrives as a
// hook; unwired, the page shows plain defaults (Pro installed, nothing on
// disk, no AI status). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "settings/model_language_list.h"
#include "settings/settings_page_context.h"

namespace tavrin {

class SettingsModelPage {
 public:
  static constexpr const char* title = "Model";
  // Registry view names of the views the models subsystem updates.
  static constexpr const char* switchLabelView = "modelSwitchLabel";
  static constexpr const char* switchBarView = "modelSwitchBar";
  static constexpr const char* switchCancelView = "modelSwitchCancel";
  static constexpr const char* switchRetryView = "modelSwitchRetry";
  static constexpr const char* switchButtonRowView = "modelSwitchButtonRow";
  static constexpr const char* aiMemoryNoteView = "aiMemoryNote";
  static constexpr const char* aiNoteView = "aiNote";
  static constexpr const char* aiBarView = "aiBar";
  static constexpr const char* modelNoteView = "modelNote";
  static constexpr const char* languageListView = "modelLanguageList";
  // An edition's button: "modelRow-" + edition id.
  static std::string rowButtonView(const std::string& edition) { return "modelRow-" + edition; }

  struct AIStatus {
    bool installed = false;
    bool modelPresent = false;
    bool supported = true;
  };

  struct Hooks {
    std::function<bool()> isLite;  // none: false (Pro)
    std::function<std::optional<std::string>()> gemmaEndpoint;  // none: the settings reads'
    std::function<std::optional<std::string>(const std::string& edition)> editionUnavailableReason;  // none: none
    std::function<bool(const std::string& edition)> editionFilesOnDisk;                              // none: false
    std::function<std::string(const std::string& edition)> downloadSize;  // none: the published sizes
    std::function<std::optional<AIStatus>()> aiInfo;                                                 // none: absent
    std::function<double()> memoryGB;  // the machine's physical memory / 2^30; none: no note
    std::function<void(const std::string& edition)> switchModel;
    std::function<void()> cancelModelSwitch;
    std::function<void()> retryModelSwitch;
    std::function<void()> syncModelSwitchUI;
    std::function<void()> turnOffAI;
    std::function<void()> downloadAI;
    std::function<void()> refreshAIStatus;
    std::function<void(const std::string& code)> downloadLiteLanguage;
  };

  SettingsModelPage(Hooks hooks, ModelLanguageList& languages);

  // The edition card texts.
  static std::string editionTitle(const std::string& edition);
  static std::string editionLine(const std::string& edition);
  // The edition's download, as the setup tool will fetch it ("1.5 MB", "2.4 GB").
  std::string downloadSize(const std::string& edition) const;
  // The memory note for the installed edition, when the Mac has too little.
  static std::optional<std::string> aiMemoryLine(const std::string& edition, double memoryGB);

  void build(SettingsPageContext& context);
  // Edition id -> its button, of the last build.
  const std::map<std::string, std::shared_ptr<platform::View>>& rowButtons() const { return rowButtons_; }

 private:
  void buildEditions(SettingsPageContext& context, SettingsStackView& page);
  void buildSwitchRow(SettingsPageContext& context, SettingsStackView& page);
  void buildAI(SettingsPageContext& context, SettingsStackView& page);
  void buildLanguages(SettingsPageContext& context, SettingsStackView& page);
  bool lite() const { return hooks_.isLite && hooks_.isLite(); }

  Hooks hooks_;
  ModelLanguageList& languages_;
  std::map<std::string, std::shared_ptr<platform::View>> rowButtons_;
};

}  // namespace tavrin
