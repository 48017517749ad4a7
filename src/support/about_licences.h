// AboutLicences: the licences-and-credits panel and the full third-party
// notices panel. The credits read "Version … · build · edition" over the
// setup folder's credits (or the built-in ones); the panel's second button
// opens the full notices, its third the website. Both log their opening
// (component "settings") even in a preview run, and show nothing there.
// Texts come in through hooks; the panel itself is the caller's text panel.
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"

namespace tavrin {

struct AboutLicencesHooks {
  std::function<bool()> previewOnly;
  std::function<std::string()> version;      // the application version
  std::function<std::string()> buildLabel;   // the release's fixed build label
  std::function<std::string()> editionName;  // none: "Tavrin Pro"
  std::function<std::filesystem::path()> setupRepo;
  // Runs a modal text panel: the index of the button pressed; none: closed otherwise.
  std::function<std::optional<int>(const std::string& title, const std::string& text,
                                   const std::vector<std::string>& buttons)>
      showTextPanel;
  std::function<void()> openWebsite;
};

class AboutLicences {
 public:
  static constexpr const char* licencesTitle = "Tavrin · Licences and credits";
  static constexpr const char* noticesTitle = "Tavrin · Third-party notices";

  AboutLicences(AboutLicencesHooks hooks, DiagnosticsLog& log);

  void showAboutLicenses();
  void showThirdPartyNotices();
  // The licences panel's text.
  std::string licencesText() const;

 private:
  std::filesystem::path repo() const;

  AboutLicencesHooks hooks_;
  DiagnosticsLog& log_;
};

}  // namespace tavrin
