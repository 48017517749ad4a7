// EngineFacts: what the installed engine is, derived afresh on every query
// from the engine document, the preferences, the configuration lookup and the
// process arguments: edition, its texts, the speech profile handed to the
// worker, the model line and whether punctuation is on. Holds references to
// values that outlive it; main thread (the preferences are not shared).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/dictation_paths.h"
#include "platform/preferences.h"
#include "setup/installed_edition.h"

namespace tavrin {

class EngineFacts {
 public:
  static constexpr const char* liteBackend = InstalledEdition::liteBackend;

  // `limitText`: the recording limit's words ("2 minutes"); none: "30 seconds".
  EngineFacts(const DictationPaths& paths, const platform::Preferences& preferences,
              std::vector<std::string> arguments, std::function<std::string()> limitText = {});

  bool isLite() const;
  std::string installedEdition() const { return isLite() ? "lite" : "pro"; }
  std::string editionName() const { return editionTitle(installedEdition()); }
  static std::string editionTitle(const std::string& edition);
  static std::string editionLine(const std::string& edition);
  static const std::vector<std::string>& profiles();

  std::string asrProfile() const;
  bool isIndic() const;
  std::string asrName() const;
  bool punctuationEnabled() const;

  // The recording-limit words for a limit in seconds (30, 120, 600, 1800).
  static std::string limitWords(int seconds);

 private:
  const DictationPaths& paths_;
  const platform::Preferences& preferences_;
  std::vector<std::string> arguments_;
  std::function<std::string()> limitText_;
};

}  // namespace tavrin
