// SupportWiring: the diagnostics export and the support prompt as the
// composition root builds them. It hands each the narrow hooks it needs,
// made from the controller (texts, idle state, the quiet clock, preview
// runs), the run loop, a background queue and the workspace, and fills the
// controller's support services and actions ("exportDiagnostics",
// "openSupport", the About page's links and "showDiagnostics"). Lives as long as the controller; main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "controller/dictation.h"
#include "support/diagnostics_exporter.h"
#include "support/diagnostics_texts.h"
#include "support/support_link_actions.h"
#include "support/support_prompter.h"

namespace tavrin {

class SupportWiring {
 public:
  SupportWiring(Dictation& controller, std::optional<std::filesystem::path> desktopFolder);
  ~SupportWiring();
  SupportWiring(const SupportWiring&) = delete;
  SupportWiring& operator=(const SupportWiring&) = delete;

  // Fills the controller's support services and registers its actions.
  void wire();

  DiagnosticsExporter& exporter() { return *exporter_; }
  SupportPrompter& prompter() { return *prompter_; }
  SupportLinkActions& links() { return *links_; }

  // The texts of the bundle, from the controller as it is now.
  static std::vector<std::string> systemLines(const Dictation& controller);
  static std::string settingsText(const Dictation& controller);

 private:
  Dictation& controller_;
  std::unique_ptr<DiagnosticsExporter> exporter_;
  std::unique_ptr<SupportPrompter> prompter_;
  std::unique_ptr<SupportLinkActions> links_;
};

}  // namespace tavrin
