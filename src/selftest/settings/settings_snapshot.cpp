/*
 * Builds the whole application once on scratch preferences and a scratch log, fills it with sample
 * data, and then makes a light and a dark pass over the settings window. Each pass selects the
 * tabs in order, syncs the window and takes a picture; the Shortcut tab adds three more while it
 * is still selected. The first picture that fails puts its reason into a string passed down by
 * reference, and the run prints it and ends with 1.
 */
#include "selftest/settings/settings_snapshot.h"

#include <ostream>

#include "app/app_assembly.h"
#include "selftest/settings/correct_last_pictures.h"
#include "selftest/settings/snapshot_folders.h"
#include "platform/desktop/pasteboard.h"
#include "platform/uuid.h"
#include "platform/keyboard/keyboard.h"
#include "platform/ui/application.h"

namespace tavrin {
namespace {

std::string lower(std::string text) {
  // The cast matters because `std::tolower` is undefined for negative values, which a plain char
  // can hold for bytes outside ASCII. The label "Shortcut" gives the file name part "shortcut".
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Look {
  const char* name;
  platform::Appearance appearance;
};

// Takes all three pictures within one recording, syncing the window before each so that it shows
// the recorder's new state.
bool shortcutPictures(DictationShortcuts& shortcuts, SettingsWindow& window, platform::TabViewItem& item,
                      const SettingsSnapper& snapper, const std::string& look, std::string& error) {
  auto sync = [&window] { window.syncSettings(); };
  shortcuts.startShortcutRecording();
  sync();
  if (!snapper.snap(*window.window(), item, look + "-shortcut-listening", error)) return false;
  shortcuts.recordShortcutEvent(ShortcutEvent::down(0, 0));
  sync();
  if (!snapper.snap(*window.window(), item, look + "-shortcut-refused", error)) return false;
  // The refused event did not end the recording, so this one can still be captured.
  shortcuts.recordShortcutEvent(ShortcutEvent::down(2, 0x120000));
  sync();
  if (!snapper.snap(*window.window(), item, look + "-shortcut-captured", error)) return false;
  // Ends the recording so that the following tabs and the dark pass do not start with a recorder
  // in use.
  shortcuts.cancelShortcutRecording();
  sync();
  return true;
}

bool pagePictures(Dictation& controller, AppAssembly& assembly, const SettingsSnapper& snapper,
                  const std::string& look, std::string& error) {
  SettingsWindow& window = assembly.settings().window();
  auto* tabs = window.tabs();
  // The tabs are needed for the loop and the window for every picture, so `buildSettings` has to
  // run before this.
  if (!tabs || !window.window()) {
    error = "the settings window was not built";
    return false;
  }
  for (std::size_t i = 0; i < tabs->numberOfTabViewItems(); ++i) {
    auto& item = *tabs->tabViewItemAt(i);
    tabs->selectTabViewItemAt(i);
    // Runs after the selection, so the navigation and the page in the picture belong to the same
    // tab.
    window.syncSettingsNavigation();
    window.syncSettings();
    if (!snapper.snap(*window.window(), item, look + "-" + lower(item.label()), error)) return false;
    if (item.label() == "Shortcut" && !shortcutPictures(assembly.shortcuts(), window, item, snapper, look, error)) {
      return false;
    }
  }
  (void)controller;
  return true;
}

// What the pictures show: three learned words, a last transcript to correct,
// and a private board for sharing so nothing reaches the user's clipboard.
void addFixtureData(Dictation& controller, AppAssembly& assembly, platform::Pasteboard& shareBoard) {
  auto& corrections = assembly.settingsPages().corrections();
  for (const auto& [wrong, right] : {std::pair{"cloud", "Claude"}, std::pair{"vemo vantle", "Tavrin"},
                                     std::pair{"docker file", "Dockerfile"}}) {
    corrections.addCorrection(wrong, right);
  }
  controller.take.setLastTranscript(CorrectLastPictures::sampleText);
  controller.setSharePasteboardOverride(&shareBoard);
}

}  // namespace

int SettingsSnapshot::run(const std::optional<std::string>& folder, std::ostream& out, std::ostream& err,
                          ExtraPictures extraPictures) {
  const SnapshotFolders folders(folder, "--settings-snapshot", "settings-snapshot", out, err);
  // Declared first and so destroyed last: the log, the preferences and the assembly's temporary
  // root all lie in its scratch folder. On every return the assembly goes before the controller,
  // and the controller before the log it was given by pointer.
  if (folders.status() != 0) return folders.status();
  const std::filesystem::path& directory = folders.output();
  platform::Application::shared();
  // The run's own log, in its scratch folder: nothing reaches the user's log folder.
  DiagnosticsLog log(folders.scratch() / "log");
  log.setMirrorWarningsToSystemLog(false);
  Dictation::Options options;
  // The controller gets this made-up argument list instead of the process's own.
  options.arguments = std::vector<std::string>{"tavrin", "--settings-snapshot", directory.string()};
  options.preferences = folders.preferences("snapshot");
  options.log = &log;
  auto controller = std::make_unique<Dictation>(std::move(options));
  AssemblyOptions assemblyOptions;
  assemblyOptions.temporaryRoot = folders.scratch();
  auto assembly = assembleApplication(*controller, platform::Keyboard::shared(), assemblyOptions);
  // The random name keeps two runs from sharing one board.
  platform::Pasteboard& shareBoard = platform::Pasteboard::withName("tavrin.snapshot." + platform::Uuid::random().string());
  addFixtureData(*controller, *assembly, shareBoard);
  SettingsWindow& window = assembly->settings().window();
  window.buildSettings();
  controller->refresh("Settings snapshot", "No microphone or model", StatusTone::ready);

  SettingsSnapper snapper(directory, std::nullopt);
  std::string problem;
  for (const Look& look : {Look{"light", platform::Appearance::aqua()}, Look{"dark", platform::Appearance::darkAqua()}}) {
    controller->setAppearanceChoice(look.name);
    window.window()->setAppearance(look.appearance);
    snapper.setAppearance(look.appearance);
    // `extraPictures` is tested first because calling an empty `std::function` throws.
    if (!pagePictures(*controller, *assembly, snapper, look.name, problem) ||
        (extraPictures && !extraPictures(*controller, *assembly, snapper, look.name, problem))) {
      err << problem << "\n";
      return 1;
    }
  }
  assembly.reset();
  out << "wrote snapshots to " << directory.string() << "\n";
  return 0;
}

}  // namespace tavrin
