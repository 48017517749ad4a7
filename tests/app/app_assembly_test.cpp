// The assembled application: a shortcut press reaches the controller's toggle,
// and the engine worker answers the controller's worker slots.
#include "app/app_assembly.h"

#include <gtest/gtest.h>

#include <sstream>

#include "selftest/settings/correct_last_pictures.h"
#include "selftest/settings/settings_snapshot.h"
#include "platform/desktop/pasteboard.h"
#include "platform/ui/text_field.h"
#include "settings/corrections_list.h"
#include "platform/desktop/permissions.h"
#include "platform/keyboard/virtual_keyboard.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace KeyCode = platform::KeyCode;

// Runs the assembled application on a manual clock, a virtual keyboard and a scratch home. The
// member order matters: the loop and keyboard are built on the clock, and the controller uses the
// log, so each is declared after what it depends on and destroyed before it.
class AppAssemblyTest : public ::testing::Test {
 protected:
  AppAssemblyTest() : loop(&clock), loopOverride(loop), keyboard(clock), keys(keyboard) {
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = DictationPaths({}, home.path().string(), std::nullopt, std::nullopt);
    log = std::make_unique<DiagnosticsLog>(home.path() / "logs");
    options.log = log.get();
    options.clock = &clock;
    options.preferences = platform::Preferences("com.test.tavrin", home.path() / "prefs");
    controller = std::make_unique<Dictation>(std::move(options));
    assembly = assembleApplication(*controller, keyboard);
    // Set after `assembleApplication`, so the counter stays in the slot whatever the assembly put
    // there.
    controller->services.take.toggle = [this] { ++toggles; };
  }

  // Kept out of the constructor so that a test can tap the key before the shortcuts are installed,
  // or set the trust first.
  void launchShortcuts() {
    controller->services.shortcuts.installHotKeyHandler();
    controller->services.shortcuts.registerShortcut();
    controller->services.shortcuts.installKeyMonitors();
  }

  // `held` is how far the manual clock moves between press and release, so no real time passes.
  // The loop is drained before returning because the tests check `toggles` straight afterwards.
  void tapRightCommand(double held) {
    keys.press(KeyCode::rightCommand);
    clock.advance(held);
    keys.release(KeyCode::rightCommand);
    loop.drain();
  }

  testing::TempDir home;
  platform::ManualClock clock;
  platform::RunLoop loop;
  platform::MainRunLoopOverride loopOverride;
  platform::Keyboard keyboard;
  platform::VirtualKeyboard keys;
  std::unique_ptr<DiagnosticsLog> log;
  std::unique_ptr<Dictation> controller;
  std::unique_ptr<AppAssembly> assembly;
  int toggles = 0;
};

// Only the length of the hold differs between the two taps: 0.2 toggles and 0.8 does not, so the
// count stays at 1.
TEST_F(AppAssemblyTest, LoneRightCommandTapTogglesThroughTheController) {
  keyboard.setAccessibilityTrusted(true);
  launchShortcuts();
  tapRightCommand(0.2);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(controller->take.activationSource(), "primary");

  tapRightCommand(0.8);  // held too long: not a tap
  EXPECT_EQ(toggles, 1);
}

TEST_F(AppAssemblyTest, ShortcutsOnlyListenOnceLaunchInstallsThem) {
  keyboard.setAccessibilityTrusted(true);
  tapRightCommand(0.2);
  EXPECT_EQ(toggles, 0);
  launchShortcuts();
  tapRightCommand(0.2);
  // A total of 1, not 2, also shows that the tap made before the launch is not replayed.
  EXPECT_EQ(toggles, 1);
}

// Trust is changed in the shared AccessibilityTrust, not on the keyboard as in the tests above,
// and each change is followed by a heartbeat to carry it over. The second tap works without
// installing the shortcuts again.
TEST_F(AppAssemblyTest, HeartbeatFollowsAccessibilityTrust) {
  platform::AccessibilityTrust::shared().setTrusted(false);
  controller->heartbeat();
  launchShortcuts();
  tapRightCommand(0.2);
  EXPECT_EQ(toggles, 0);  // another application's keys need trust

  platform::AccessibilityTrust::shared().setTrusted(true);
  controller->heartbeat();
  tapRightCommand(0.2);
  EXPECT_EQ(toggles, 1);
  // The trust object is shared by the whole process, so it is reset for later tests. The checks
  // above are EXPECTs, which let a failing test still get here.
  platform::AccessibilityTrust::shared().reset();
}

TEST_F(AppAssemblyTest, EngineAnswersTheWorkerSlots) {
  // The slot is asserted to be filled before the next line calls it. `startWorker` is only checked
  // for being filled and is not called.
  ASSERT_TRUE(controller->services.engine.workerExists);
  EXPECT_FALSE(controller->services.engine.workerExists());
  ASSERT_TRUE(controller->services.engine.startWorker);
}

// The settings snapshot pictures a lived-in window: learned words on the
// Vocabulary page, a last transcript to correct, and sharing kept off the
// user's clipboard.
bool showsText(const platform::View& view, const std::string& text) {
  // Looks through the view tree depth first for an exact match. A hidden field does not count, nor
  // does one under a hidden ancestor.
  const auto* field = dynamic_cast<const platform::TextField*>(&view);
  if (field && !field->isHiddenOrHasHiddenAncestor() && field->stringValue() == text) return true;
  for (const auto& child : view.subviews()) {
    if (showsText(*child, text)) return true;
  }
  return false;
}

// A preview run keeps its recovered takes in a folder of its own in the temporary
// folder; the folder goes with the run, whether it quits or its controller is dropped.
TEST(PreviewRecoveryTest, ThePreviewRunsRecoveryStoreGoesWithTheRun) {
  enum class End { quit, dropped };
  for (const End end : {End::quit, End::dropped}) {
    SCOPED_TRACE(end == End::quit ? "quit" : "dropped");
    testing::TempDir home;
    DiagnosticsLog log(home.path() / "logs");
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin", "--ui-preview"};
    options.paths = DictationPaths({}, home.path().string(), std::nullopt, std::nullopt);
    options.log = &log;
    options.preferences = platform::Preferences("com.test.tavrin.preview", home.path() / "prefs");
    auto controller = std::make_unique<Dictation>(std::move(options));
    ASSERT_TRUE(controller->isPreview());
    // Copied out now, because the path is still needed after the controller is gone.
    const std::filesystem::path store = controller->recovery.previewRoot();
    ASSERT_NE(store.parent_path(), home.path()) << "beside the scratch home, in the temporary folder";
    // Puts a file in a subfolder, so the store can only disappear if its contents are removed with
    // it.
    testing::writeFile(store / "take/recording.wav", "RIFF");
    // On quit the folder must be gone while the controller still exists; in the dropped case
    // destroying the controller has to remove it.
    if (end == End::quit) {
      controller->applicationWillTerminate();
      EXPECT_FALSE(std::filesystem::exists(store));
    }
    controller.reset();
    // The result is read before the cleanup and checked after it, so a failure is reported without
    // leaving the folder on disk.
    const bool left = std::filesystem::exists(store);
    std::error_code ignored;
    std::filesystem::remove_all(store, ignored);  // not left behind by a failure here
    EXPECT_FALSE(left);
  }
}

TEST(SettingsSnapshotFixtureTest, TheWindowShowsCorrectionsAndSharesPrivately) {
  testing::TempDir home;
  std::ostringstream out, err;
  int looks = 0;
  // Passed to the snapshot run, which calls it with the live controller and assembly; the
  // references it captures stay valid because `run` is called within this test.
  auto inspect = [&](Dictation& controller, AppAssembly& assembly, const SettingsSnapper&, const std::string&,
                     std::string&) {
    ++looks;
    EXPECT_EQ(controller.take.lastTranscript(), CorrectLastPictures::sampleText);
    // Compares addresses: sharing must use a pasteboard object other than the general one.
    EXPECT_NE(controller.sharePasteboard(), &platform::Pasteboard::general());
    SettingsWindow& window = assembly.settings().window();
    // The page has to be selected first. `showsText` skips hidden fields, so on another page the
    // missing note would prove nothing.
    EXPECT_TRUE(window.selectPage("Vocabulary"));
    EXPECT_FALSE(showsText(*window.window()->contentView(), CorrectionsList::emptyNote))
        << "the Vocabulary page lists the three corrections";
    return true;
  };
  EXPECT_EQ(SettingsSnapshot::run((home / "out").string(), out, err, inspect), 0) << err.str();
  // Without this count, a run that never called `inspect` would pass with none of its checks made.
  EXPECT_EQ(looks, 2);
}

}  // namespace
}  // namespace tavrin
