// Putting the recovery alert before a person: its picture goes to the render
// folder when there is one, and with no one to answer the scripted Close
// ends the modal run without leaving an answer behind for a later alert; a
// person's answer (a responder) is left alone.
#include "selftest/settings/settings_selftest_recovery_review.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/popup_button.h"
#include "settings_selftest_controller_fixture.h"

namespace tavrin {
namespace {

class SettingsSelfTestRecoveryReviewTest : public SettingsSelfTestControllerFixture {
 protected:
  void SetUp() override {
    platform::Alert::clearScript();
    platform::Alert::clearHistory();
  }
  void TearDown() override { platform::Alert::clearScript(); }

  std::unique_ptr<SettingsSelfTestContext> reviewContext(std::optional<std::filesystem::path> renders) {
    SettingsSelfTestEnvironment environment;
    environment.recoveryReview = true;
    environment.renderDirectory = std::move(renders);
    return context(environment);
  }

  static std::shared_ptr<platform::Alert> recoveryAlert() {
    auto alert = std::make_shared<platform::Alert>();
    alert->messageText = "Failed recording recovery";
    alert->accessoryView = std::make_shared<platform::PopUpButton>(platform::Rect(0, 0, 440, 26));
    for (const char* title : {"Retry to text", "Export…", "Discard…", "Close"}) alert->addButton(title);
    return alert;
  }
};

TEST_F(SettingsSelfTestRecoveryReviewTest, TheAlertIsDrawnAndRunAndOnlyTheStandInIsAnsweredWithClose) {
  struct Case {
    const char* name;
    std::optional<int> person;  // a responder's answer; none: no one answers
    bool renders;
    int expected;
  };
  const std::vector<Case> cases = {
      {"no one to answer, pictures wanted", std::nullopt, true, platform::ModalResponse::alertFirstButtonReturn + 3},
      {"a person answers Export, no pictures", platform::ModalResponse::alertSecondButtonReturn, false,
       platform::ModalResponse::alertSecondButtonReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Alert::clearHistory();
    const auto renders = home.path() / (std::string("renders-") + (c.person ? "person" : "none"));
    if (c.person) platform::Alert::setResponder([answer = *c.person](const platform::Alert&) { return answer; });
    auto run = reviewContext(c.renders ? std::optional(renders) : std::nullopt);
    auto alert = recoveryAlert();
    SettingsSelfTestRecoveryReview(*run).show(*alert);
    platform::Alert::setResponder(nullptr);

    ASSERT_EQ(platform::Alert::history().size(), 1u);
    EXPECT_EQ(platform::Alert::history().back().response, c.expected);
    const auto picture = renders / SettingsSelfTestRecoveryReview::pictureName;
    EXPECT_EQ(std::filesystem::exists(picture) && std::filesystem::file_size(picture) > 0, c.renders);
    EXPECT_EQ(alert->accessoryView->superview(), nullptr) << "the drawn dialog gives the pop-up back";
    EXPECT_EQ(err.str(), "");
    // Nothing scripted is left for the next alert: it gets the default.
    EXPECT_EQ(recoveryAlert()->runModal(), platform::ModalResponse::alertFirstButtonReturn);
  }
}

}  // namespace
}  // namespace tavrin
