// PortalShortcutsWiring: the backup chord bound through the desktop's
// GlobalShortcuts portal as well as by our X hot key, so it works while a
// native Wayland window has focus. Each registration of the hot keys offers
// the chosen chord (`bind`); another chord than the one bound starts a new
// portal session, closing the old one. The portal's presses reach the
// shortcuts as the backup chord's (`pressBackupFromDesktop`, which merges a
// press that also came as an X event); releases play no part, as a hot key
// fires on its press. The desktop's key for the chord is what the Shortcut
// page shows. Where the portal is missing or refuses, nothing else changes;
// a build without sd-bus never asks. Logs "shortcut" "portal" once per
// answer. Main thread only; lives in the assembly with the shortcuts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {

class PortalShortcutsWiring {
 public:
  // `busAddress`: the session bus (empty: the user's); `changed` runs after each answer.
  PortalShortcutsWiring(std::string busAddress, DictationShortcuts& shortcuts, DiagnosticsLog& log,
                        std::function<void()> changed);
  ~PortalShortcutsWiring();
  PortalShortcutsWiring(const PortalShortcutsWiring&) = delete;
  PortalShortcutsWiring& operator=(const PortalShortcutsWiring&) = delete;

  // Asks the portal for `shortcut` unless it is the one already asked for.
  void bind(const DesktopShortcut& shortcut);
  // The desktop's key for the chord ("" when it gave none); none until the portal bound it.
  std::optional<std::string> trigger() const;

 private:
  struct Portal;
  void answered();

  std::string busAddress_;
  DictationShortcuts& shortcuts_;
  DiagnosticsLog& log_;
  std::function<void()> changed_;
  std::optional<DesktopShortcut> asked_;
  std::unique_ptr<Portal> portal_;
};

}  // namespace tavrin
