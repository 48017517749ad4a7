// SupportLinkActions: the About page's outward links and the data-folder
// button. Each open action logs one event (component "settings") before it
// opens a valid address; every action does nothing in a preview run (sharing
// goes on there only into a test's pasteboard). Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "platform/desktop/pasteboard.h"

namespace tavrin {

struct SupportLinkHooks {
  std::function<bool()> previewOnly;
  std::function<bool(const std::string& address)> openURL;
  std::function<void(const std::filesystem::path& folder)> openFolder;
  std::function<std::string()> version;    // "dev" when unknown
  std::function<std::string()> build;      // "dev" when unknown
  std::function<std::string()> osVersion;  // the system facts' version line
  std::function<std::filesystem::path()> dataFolder;
  platform::Pasteboard* sharePasteboardOverride = nullptr;
};

class SupportLinkActions {
 public:
  SupportLinkActions(SupportLinkHooks hooks, DiagnosticsLog& log);

  void openFeedback();
  void openWebsite();
  void openX();
  // Copies the website's address; false when nothing was copied (a preview run without a test pasteboard).
  bool copyShareLink();
  // Self-tests: sharing goes into this pasteboard instead (none: the general one).
  void setSharePasteboardOverride(platform::Pasteboard* board) { hooks_.sharePasteboardOverride = board; }
  void showDiagnostics();

 private:
  void open(const std::string& address, const char* event);

  SupportLinkHooks hooks_;
  DiagnosticsLog& log_;
};

}  // namespace tavrin
