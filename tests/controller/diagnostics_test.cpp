#include "controller_fixture.h"
#include "platform/system_words.h"
#include "platform/desktop/settings_pages.h"

namespace tavrin::testing {
namespace {

TEST_F(ControllerTest, RejectionReasonsAreStoredOnlyFromTheAllowedList) {
  Dictation& controller = make();
  const auto at = clock_.wallNow();
  controller.recordDiagnostic(LocalDiagnostic::activationRejected, at, std::string("Click where you want to type first"));
  EXPECT_EQ(controller.lastDiagnostic()["reason"], "Click where you want to type first");
  EXPECT_EQ(controller.lastActivationRejection(), "Click where you want to type first");
  // The manual clock is never advanced here, so this is its starting wall time.
  EXPECT_DOUBLE_EQ(controller.lastActivationRejectionTimestamp(), 1'700'000'000.0);

  controller.recordDiagnostic(LocalDiagnostic::activationRejected, at, std::string("Your microphone changed"));
  // A reason outside the list is replaced by the general headline, not dropped.
  EXPECT_EQ(controller.lastDiagnostic()["reason"], "Dictation start rejected");
  EXPECT_EQ(controller.lastActivationRejection(), "Dictation start rejected");

  controller.recordDiagnostic(LocalDiagnostic::captureFailed, at);
  EXPECT_EQ(controller.lastDiagnostic()["code"], "capture-failed");
  // Another kind of diagnostic replaces the last one but leaves the last rejection as it was.
  EXPECT_EQ(controller.lastActivationRejection(), "Dictation start rejected");
}

TEST_F(ControllerTest, StaleRejectionsAreClearedAtLaunch) {
  struct Case {
    const char* code;
    const char* reason;
    bool kept;
  };
  const std::vector<Case> cases = {{"activation-rejected", "Dictation start rejected", true},
                                   {"activation-rejected", "Tavrin can't type yet", true},
                                   {"activation-rejected", "Something old", false},
                                   {"capture-failed", "Anything at all", true}};
  Dictation& controller = make();
  for (const auto& c : cases) {
    // Both keys are written anew in each round, so a removal in one case can't affect the next.
    controller.preferences.set("lastDiagnostic", platform::Json{{"code", c.code}, {"reason", c.reason}, {"timestamp", 1.0}});
    controller.preferences.set("lastActivationRejection", c.reason);
    controller.clearStaleDiagnostics();
    // The list matters only to rejections: "Something old" is removed under activation-rejected,
    // while "Anything at all" stays under capture-failed.
    EXPECT_EQ(controller.preferences.contains("lastDiagnostic"), c.kept) << c.code << " " << c.reason;
  }
  // Looks at the last case, where the two keys part: the diagnostic was kept, but the rejection
  // text beside it was cleared.
  EXPECT_EQ(controller.lastActivationRejection(), "");  // "Anything at all" is not an allowed headline
  EXPECT_EQ(localDiagnosticFromCode("focus-changed"), LocalDiagnostic::focusChanged);
  EXPECT_FALSE(localDiagnosticFromCode("nope").has_value());
}

TEST_F(ControllerTest, FailureIsADictationError) {
  const DomainError error = Dictation::failure("Couldn't start the model");
  EXPECT_EQ(error.domain(), "VemoDictation");
  EXPECT_EQ(error.code(), 1);
  EXPECT_EQ(error.localizedDescription(), "Couldn't start the model");
}

TEST_F(ControllerTest, MissingPermissionsAreAskedForInTurn) {
  auto& mic = platform::MicrophonePermission::shared();
  auto& trust = platform::AccessibilityTrust::shared();
  mic.setStatus(platform::MicrophoneAuthorization::notDetermined);
  trust.setTrusted(false);
  Dictation& controller = make();
  controller.askForMissingPermissions();
  EXPECT_EQ(mic.requestCount(), 1);
  mic.answerPendingRequests(true);
  // The answer is handled on the run loop; the accessibility prompt is checked after this drain
  // because it follows the microphone's grant.
  loop_.drain();
  EXPECT_EQ(mic.requestCount(), 1);  // no second request after the grant
  EXPECT_EQ(trust.promptCount(), 1);

  // A refused microphone opens the desktop's microphone settings: the sound
  // mixer on Linux where one is installed, else nothing (the hint names them).
  mic.setStatus(platform::MicrophoneAuthorization::denied);
  controller.askForMissingPermissions();
  const std::vector<std::filesystem::path> folders(platform::SettingsPages::programFolders.begin(),
                                                   platform::SettingsPages::programFolders.end());
  const auto mixer = platform::SettingsPages::program(platform::SettingsPage::microphone, folders);
  // The expected program comes from the same lookup, so the test holds on machines with and
  // without a mixer.
  EXPECT_EQ(platform::Workspace::shared().openedURLs(),
            mixer ? std::vector<std::string>{mixer->string()} : std::vector<std::string>{});
}

TEST_F(ControllerTest, PermissionsActionShowsARefusedMicrophone) {
  auto& mic = platform::MicrophonePermission::shared();
  mic.setStatus(platform::MicrophoneAuthorization::denied);
  Dictation& controller = make();
  // The denied microphone would otherwise give the action something to show, so this covers the
  // guard for a running take.
  controller.setRecording(true);
  controller.permissions();  // nothing while a take records
  EXPECT_EQ(mic.requestCount(), 0);
  controller.setRecording(false);
  // Once recording is off, the same action, now reached by its name, puts the refusal in the
  // status line.
  controller.perform("permissions");
  loop_.drain();
  EXPECT_EQ(controller.statusLine.status, platform::SystemWords::say("Tavrin can't hear you yet — Allow the microphone in System Settings"));
}

}  // namespace
}  // namespace tavrin::testing
