// ModelLanguageList: the Model page's "Languages" group with the Lite
// edition: one row per catalogue language, with "Installed", "Downloading…"
// or a "Download · N MB" link (disabled while any download runs). Rebuilt
// from scratch on every call; with the Pro edition it only empties the list.
// Catalogue, installed list and downloads belong to the models subsystem and
// arrive as hooks. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/stack_view.h"
#include "platform/ui/ui_object.h"

namespace tavrin {

struct LiteLanguage {
  std::string code;
  std::string name;
  double megabytes = 0;
};

class ModelLanguageList {
 public:
  struct Hooks {
    std::function<bool()> isLite;                                   // none: false
    std::function<std::vector<LiteLanguage>()> liteCatalog;         // sorted by its owner; none: empty
    std::function<std::vector<std::string>()> liteInstalled;        // none: empty
    std::function<std::optional<std::string>()> languageDownloading;  // none: no download
  };

  explicit ModelLanguageList(Hooks hooks);

  // The list of the current build and the target of its links ("downloadLiteLanguage").
  void attach(std::shared_ptr<platform::StackView> list, platform::ActionTarget* target);
  void rebuildModelLanguages();
  platform::StackView* list() const { return list_.get(); }

 private:
  std::shared_ptr<platform::View> stateView(const LiteLanguage& language, bool installed,
                                            const std::optional<std::string>& downloading);

  Hooks hooks_;
  std::shared_ptr<platform::StackView> list_;
  platform::ActionTarget* target_ = nullptr;
};

}  // namespace tavrin
