/*
 * Checks the shortcut presets and the media adapters, storing each result in the table under a
 * fixed name. The shortcut half compares preset values and tries modifier masks; the media half
 * builds adapters over chosen lookups and a counting runner, then reads back their decisions,
 * errors and call counts. The property checks return plain results, and the two table-filling
 * methods supply their real inputs.
 */
#include "selftest/shortcut_media_checks.h"

#include <set>
#include <string>

#include "media/base64.h"
#include "media/mac_media_adapter.h"
#include "media/native_helper_runner.h"
#include "media/native_media_request.h"
#include "media/system_script_executor.h"
#include "selftest/scripted_script_executor.h"

namespace tavrin {
namespace {

constexpr const char* unavailableText = "Native media unavailable or Automation permission not granted";

// Stands in for the helper child: counts the calls that would have started one.
class CountingHelperRunner final : public NativeHelperRunner {
 public:
  // Fails as well as counting, so a request that did get this far still yields no success; the
  // count is what tells the two refusals apart.
  NativeHelperOutcome run(const std::vector<std::string>&) override {
    ++calls;
    return NativeHelperOutcome::failedWith("no helper in the self-test");
  }
  int calls = 0;
};

// A lookup that knows no application at all: nothing is running.
ScriptedScriptExecutor& emptyLookup() {
  // Static, so the pointers handed to adapters stay valid after this function returns.
  static ScriptedScriptExecutor lookup;
  return lookup;
}

bool refusedBefore(MacMediaAdapter& adapter, const CountingHelperRunner& runner) {
  // The request has to run first, because the error text and the call count are read as its
  // after-effects.
  return !adapter.executeNative("pause", "", 0) && adapter.error() == unavailableText && runner.calls == 0;
}

bool answers(const std::vector<std::string>& arguments) {
  return MacMediaAdapter::validNativeRequest(arguments).has_value();
}

}  // namespace

void ShortcutMediaChecks::run(FeatureCheckTable& table) {
  shortcutPresets(table);
  mediaAdapters(table);
}

bool ShortcutMediaChecks::defaultIdentity(const ShortcutSpec& resolvedDefault, PrimaryShortcut firstPreset) {
  const bool rightCommandTap = resolvedDefault.kind == ShortcutSpec::Kind::modifierTap &&
                               resolvedDefault.keyCode == 54 &&
                               resolvedDefault.modifiers == platform::ModifierFlag::command &&
                               resolvedDefault.side == KeySide::right;
  // The default is compared with literal values above and with the named constant here, so
  // changing the constant and the resolver together would still be noticed.
  return rightCommandTap && resolvedDefault == ShortcutSpec::rightCommand && firstPreset.spec() == resolvedDefault &&
         firstPreset.rawValue() == "right-command";
}

bool ShortcutMediaChecks::rejectsOtherModifierChords(const TapRule& permitsTap) {
  namespace Flag = platform::ModifierFlag;
  const std::uint64_t typing[] = {Flag::shift, Flag::control, Flag::option, Flag::command};
  for (PrimaryShortcut preset : PrimaryShortcut::allCases) {
    const std::uint64_t own = preset.modifier();
    if (!permitsTap(preset, own)) return false;
    // The preset's own modifier is skipped because own | own is the plain tap that was just
    // required to work. For a Command preset this leaves Command with Shift, with Control and with
    // Option, and each must be refused.
    for (std::uint64_t other : typing) {
      if (other != own && permitsTap(preset, own | other)) return false;
    }
  }
  return true;
}

bool ShortcutMediaChecks::helperRefusesUnavailablePlayers(const std::vector<ScriptExecutor*>& lookups) {
  for (ScriptExecutor* lookup : lookups) {
    for (const std::string& bundle : NativeMediaRequest::nativeBundles()) {
      // A new runner and adapter for each pair keep an earlier count or error text from deciding a
      // later result.
      CountingHelperRunner runner;
      MacMediaAdapter adapter(bundle, bundle, MediaAdapterKind::player, {lookup, &runner});
      if (!refusedBefore(adapter, runner)) return false;
    }
  }
  // With no lookups the loops test nothing, so an empty list is a failure and not a pass.
  return !lookups.empty();
}

void ShortcutMediaChecks::shortcutPresets(FeatureCheckTable& table) {
  const auto& presets = PrimaryShortcut::allCases;
  table.set("primary_shortcut_default_identity",
            defaultIdentity(ShortcutSpec::resolve(std::nullopt, std::nullopt).spec, presets[0]));
  table.set("primary_shortcuts_reject_other_modifier_chords",
            rejectsOtherModifierChords([](PrimaryShortcut preset, std::uint64_t flags) {
              return preset.permitsTap(flags);
            }));
  std::set<std::uint16_t> keyCodes;
  std::set<std::uint64_t> masks;
  for (PrimaryShortcut preset : presets) {
    keyCodes.insert(preset.keyCode());
    masks.insert(preset.deviceMask());
  }
  // Sets drop duplicates: if two of three presets shared a key code, the set would hold 2 and the
  // check would fail. Adding a preset with a new code or mask means changing these counts.
  table.set("primary_shortcuts_have_distinct_device_identity", keyCodes.size() == 3 && masks.size() == 3);
}

void ShortcutMediaChecks::mediaAdapters(FeatureCheckTable& table) {
  CountingHelperRunner runner;
  const MediaAdapterServices services{&emptyLookup(), &runner};
  MacMediaAdapter music("Music", "com.apple.Music", MediaAdapterKind::player, services);
  music.setShouldPause([] { return false; });
  // The decision text is checked too, so a pause refused for some other reason does not pass.
  table.set("native_cancel_or_system_owner_blocks_before_events",
            !music.pause() && music.lastDecision().find("already owned") != std::string::npos);

  MacMediaAdapter vlc("VLC", "org.videolan.vlc", MediaAdapterKind::player, services);
  table.set("native_vlc_toggle_path_disabled",
            !vlc.pause() && vlc.lastDecision().find("toggle disabled") != std::string::npos);

  bool explicitPause = music.pauseCommand() == "pause";
  if (explicitPause) {
    MacMediaAdapter spotify("Spotify", "com.spotify.client", MediaAdapterKind::player, services);
    explicitPause = spotify.pauseCommand() == "pause";
  }
  table.set("native_music_spotify_pause_commands_explicit", explicitPause);

  // These players are known to the lookup but deny automation, unlike emptyLookup(), where they
  // are missing altogether.
  ScriptedScriptExecutor denied;
  for (const std::string& bundle : NativeMediaRequest::nativeBundles())
    denied.setApplication(bundle, {.automation = MacMediaAdapter::kAutomationDenied});
  table.set("native_helper_denied_or_missing_player_rejected",
            helperRefusesUnavailablePlayers({&emptyLookup(), &denied, &SystemScriptExecutor::shared()}));

  // Arguments are bundle, operation, encoded item and a number. Each request here spoils just one
  // of them.
  table.set("native_helper_rejects_browser_and_arbitrary_operation",
            !answers({"com.google.Chrome", "pause", "", "0"}) &&
                !answers({"com.apple.Music", "do shell script", "", "0"}));
  // "nan" gets its own case because common number parsers accept it as a valid floating-point
  // value.
  table.set("native_helper_rejects_nan_and_bad_encoding",
            !answers({"com.apple.Music", "pause", "", "nan"}) && !answers({"com.apple.Music", "pause", "%%%", "0"}));
  // The accepted request differs in its item and number, showing that resume is not simply refused
  // outright.
  table.set("native_helper_requires_owned_item_for_resume",
            !answers({"com.apple.Music", "resume", "", "0"}) &&
                answers({"com.apple.Music", "resume", Base64::encode("track-1"), "10"}));
}

}  // namespace tavrin
