// Putting the recovery alert before a person: its picture goes to the render
// folder when there is one, and with no one to answer the scripted Close
// ends the modal run without leaving an answer behind for a later alert; a
// person's answer (a responder) is left alone.
#include "cli/settings_selftest_recovery_review.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "cli/app_assembly.h"
#include "cli/settings_selftest_context.h"
#include "platform/keyboard/keyboard.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/popup_button.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// Drives the review step with a hand-built alert on a real controller and assembly, once with
// nobody to answer and once with a responder playing the person. Each pass looks at the alert's
// recorded response, the picture on disk and the state the alert is left in, then runs another
// alert to see that no answer was left over. Alert scripts, history and the responder are static
// and shared by the whole process, so the fixture and the loop reset them.
class SettingsSelfTestRecoveryReviewTest : public ::testing::Test {
 protected:
  SettingsSelfTestRecoveryReviewTest() {
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
    options.paths = DictationPaths({}, home.path().string(), std::nullopt, std::nullopt);
    log = std::make_unique<DiagnosticsLog>(home.path() / "logs");
    options.log = log.get();
    options.preferences = platform::Preferences("com.test.tavrin", home.path() / "prefs");
    controller = std::make_unique<Dictation>(std::move(options));
    AssemblyOptions assemblyOptions;
    assemblyOptions.temporaryRoot = home.path();
    assembly = assembleApplication(*controller, platform::Keyboard::shared(), std::move(assemblyOptions));
  }
  void SetUp() override {
    platform::Alert::clearScript();
    platform::Alert::clearHistory();
  }
  void TearDown() override { platform::Alert::clearScript(); }

  std::unique_ptr<SettingsSelfTestContext> context(std::optional<std::filesystem::path> renders) {
    SettingsSelfTestEnvironment environment;
    // Renders are optional on purpose: an empty value means that no picture folder was given, and
    // the run must then draw nothing to disk.
    environment.recoveryReview = true;
    environment.renderDirectory = std::move(renders);
    return std::make_unique<SettingsSelfTestContext>(*controller, *assembly, *log, home.path(), environment, out,
                                                     err);
  }

  static std::shared_ptr<platform::Alert> recoveryAlert() {
    auto alert = std::make_shared<platform::Alert>();
    alert->messageText = "Failed recording recovery";
    alert->accessoryView = std::make_shared<platform::PopUpButton>(platform::Rect(0, 0, 440, 26));
    // The order of the titles sets the responses: Retry to text is the first button, Export the
    // second and Close the fourth, which the expected values below rely on.
    for (const char* title : {"Retry to text", "Export…", "Discard…", "Close"}) alert->addButton(title);
    return alert;
  }

  testing::TempDir home;
  std::unique_ptr<DiagnosticsLog> log;
  std::unique_ptr<Dictation> controller;
  std::unique_ptr<AppAssembly> assembly;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(SettingsSelfTestRecoveryReviewTest, TheAlertIsDrawnAndRunAndOnlyTheStandInIsAnsweredWithClose) {
  struct Case {
    const char* name;
    std::optional<int> person;  // a responder's answer; none: no one answers
    bool renders;
    int expected;
  };
  // Close is the fourth button, hence the first button's response plus 3. In the second row the
  // person picks Export, so a result of Close there would mean the scripted answer had overridden
  // the person's.
  const std::vector<Case> cases = {
      {"no one to answer, pictures wanted", std::nullopt, true, platform::ModalResponse::alertFirstButtonReturn + 3},
      {"a person answers Export, no pictures", platform::ModalResponse::alertSecondButtonReturn, false,
       platform::ModalResponse::alertSecondButtonReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra alert at the end of each pass is recorded as well, so without this the second pass
    // would not find exactly one entry.
    platform::Alert::clearHistory();
    // Each case has a folder of its own, so a picture from the first cannot be mistaken for one
    // from the second.
    const auto renders = home.path() / (std::string("renders-") + (c.person ? "person" : "none"));
    if (c.person) platform::Alert::setResponder([answer = *c.person](const platform::Alert&) { return answer; });
    auto run = context(c.renders ? std::optional(renders) : std::nullopt);
    auto alert = recoveryAlert();
    SettingsSelfTestRecoveryReview(*run).show(*alert);
    // Removed before the follow-up alert; otherwise the person's Export would answer that one too
    // and hide whether a scripted answer remained.
    platform::Alert::setResponder(nullptr);

    ASSERT_EQ(platform::Alert::history().size(), 1u);
    EXPECT_EQ(platform::Alert::history().back().response, c.expected);
    const auto picture = renders / SettingsSelfTestRecoveryReview::pictureName;
    // Works in both directions: a non-empty picture must exist when renders are wanted and must
    // not exist when they are not.
    EXPECT_EQ(std::filesystem::exists(picture) && std::filesystem::file_size(picture) > 0, c.renders);
    EXPECT_EQ(alert->accessoryView->superview(), nullptr) << "the drawn dialog gives the pop-up back";
    EXPECT_EQ(err.str(), "");
    // Nothing scripted is left for the next alert: it gets the default.
    EXPECT_EQ(recoveryAlert()->runModal(), platform::ModalResponse::alertFirstButtonReturn);
  }
}

}  // namespace
}  // namespace tavrin
