// SupportWiring: the diagnostics export and the support prompt as the
// composition root builds them. It hands each the narrow hooks it needs,
// made from the controller (texts, idle state, the quiet clock, preview
// runs), the run loop, a background queue and the workspace, and fills the
// controller's support services and actions ("exportDiagnostics",
// "openSupport", the About page's links, "showDiagnostics",
// "showAboutLicenses" and "showThirdPartyNotices"). Facts the controller
// does not hold (the engine's memory pressure and readiness) come from
// narrow providers. Lives as long as the controller; main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "controller/dictation.h"
#include "support/about_licences.h"
#include "support/diagnostics_exporter.h"
#include "support/diagnostics_texts.h"
#include "support/support_link_actions.h"
#include "support/support_prompter.h"

namespace tavrin {

// What the diagnostics texts read beyond the controller.
struct SupportFacts {
  std::function<std::string()> memoryPressureLevel;  // the last level the system reported; none: "normal"
  std::function<bool()> workerReady;                 // the worker reported ready; none: false
};

class SupportWiring {
 public:
  SupportWiring(Dictation& controller, std::optional<std::filesystem::path> desktopFolder, SupportFacts facts = {});
  ~SupportWiring();
  SupportWiring(const SupportWiring&) = delete;
  SupportWiring& operator=(const SupportWiring&) = delete;

  // Fills the controller's support services and registers its actions.
  void wire();

  DiagnosticsExporter& exporter() { return *exporter_; }
  SupportPrompter& prompter() { return *prompter_; }
  SupportLinkActions& links() { return *links_; }
  // The licences panel; other windows reach it through the "showAboutLicenses" action.
  AboutLicences& licences() { return *licences_; }

  // The texts of the bundle, from the controller as it is now.
  static std::vector<std::string> systemLines(const Dictation& controller, const SupportFacts& facts = {});
  static std::string settingsText(const Dictation& controller);

 private:
  Dictation& controller_;
  SupportFacts facts_;
  std::unique_ptr<DiagnosticsExporter> exporter_;
  std::unique_ptr<SupportPrompter> prompter_;
  std::unique_ptr<SupportLinkActions> links_;
  std::unique_ptr<AboutLicences> licences_;
};

}  // namespace tavrin
