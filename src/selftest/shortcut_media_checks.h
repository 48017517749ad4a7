// ShortcutMediaChecks: the mac-features self-test's ten checks of the primary
// shortcut presets and of the media adapters with the native helper's
// argument check, all in memory. No player is addressed and no helper child
// starts: every lookup is a scripted one (or the system's, which knows no
// player here) and the helper runner only counts calls. The three property
// checks take what they test as arguments, so a test can break each property
// and see the check fail. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "selftest/feature_check_table.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin {

class ScriptExecutor;

class ShortcutMediaChecks {
 public:
  using TapRule = std::function<bool(PrimaryShortcut preset, std::uint64_t flags)>;

  static void run(FeatureCheckTable& table);
  static void shortcutPresets(FeatureCheckTable& table);
  static void mediaAdapters(FeatureCheckTable& table);

  // With nothing stored, `resolvedDefault` is the right-Command tap (key 54,
  // Command, right side), the shortcut of `firstPreset`, whose raw value is "right-command".
  static bool defaultIdentity(const ShortcutSpec& resolvedDefault, PrimaryShortcut firstPreset);
  // For every preset: its own modifier alone is a tap, and adding any one of
  // the other three of Shift, Control, Option and Command is not.
  static bool rejectsOtherModifierChords(const TapRule& permitsTap);
  // For each lookup and each native player, a valid request reaches no helper
  // child: nothing is answered and the unavailable text is set.
  static bool helperRefusesUnavailablePlayers(const std::vector<ScriptExecutor*>& lookups);
};

}  // namespace tavrin
