// SetupWindowViews: every view of the setup window that the controller keeps,
// by name, built once by SetupWindowController and then only restyled by its
// render. Readable by the built-in setup self-test and tests, which press and
// type into them as a user would; nothing else writes these views.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "setup_window/setup_activity_scroll.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view.h"
#include "setup/setup_phase.h"
#include "setup_window/setup_key_cap_view.h"
#include "setup_window/setup_practice_field.h"
#include "setup_window/setup_token_field.h"
#include "setup_window/setup_window_page.h"
#include "ui_kit/buttons.h"
#include "ui_kit/settings_controls.h"

namespace tavrin {

using TextFieldPtr = std::shared_ptr<platform::TextField>;

struct SetupCheckRow {
  TextFieldPtr mark;
  TextFieldPtr title;
  TextFieldPtr value;
};

struct SetupEditionCard {
  std::shared_ptr<platform::View> card;
  TextFieldPtr title;
  TextFieldPtr badge;
  TextFieldPtr size;
  TextFieldPtr detail;
};

struct SetupAgreePoint {
  TextFieldPtr mark;
  TextFieldPtr text;
};

struct SetupWindowViews {
  std::map<SetupStep, TextFieldPtr> stepLabels;
  std::map<SetupWindowPage, std::shared_ptr<platform::View>> pages;
  std::shared_ptr<platform::StackView> sidebar;
  std::shared_ptr<platform::StackView> body;
  TextFieldPtr titleLabel;
  TextFieldPtr bodyLabel;
  TextFieldPtr noteLabel;
  std::vector<SetupCheckRow> checkRows;
  TextFieldPtr checkStatus;
  TextFieldPtr problemTitle;
  TextFieldPtr problemTip;
  std::shared_ptr<platform::View> problemCard;
  std::shared_ptr<platform::View> checkCard;
  std::shared_ptr<platform::View> welcomeCard;
  TextFieldPtr editionHeading;
  TextFieldPtr editionWhy;
  std::shared_ptr<platform::StackView> editionGroup;
  std::map<std::string, SetupEditionCard> editionCards;
  std::vector<SetupAgreePoint> agreePoints;
  std::shared_ptr<platform::StackView> agreePointList;
  std::shared_ptr<platform::StackView> agreePage;
  std::shared_ptr<platform::View> punctCard;
  TextFieldPtr punctSizeLabel;
  TextFieldPtr punctCautionLabel;
  TextFieldPtr punctDetail;
  std::shared_ptr<platform::Switch> punctuationSwitch;
  std::shared_ptr<platform::StackView> advancedGroup;
  TextFieldPtr advancedNote;
  std::shared_ptr<SetupTokenField> tokenField;
  TextFieldPtr errorLabel;
  std::shared_ptr<VantleLink> readLicenseButton;
  std::shared_ptr<VantleLink> advancedButton;
  std::shared_ptr<VantleButton> openModelButton;
  TextFieldPtr installTitle;
  TextFieldPtr percentLabel;
  std::shared_ptr<VantleProgressBar> progressBar;
  TextFieldPtr bytesLabel;
  TextFieldPtr etaLabel;
  std::map<SetupInstallStage, TextFieldPtr> stageLabels;
  std::shared_ptr<platform::StackView> stageRow;
  TextFieldPtr installNote;
  std::shared_ptr<VantleLink> detailsButton;
  std::shared_ptr<VantleLink> exportButton;
  std::shared_ptr<platform::StackView> detailsGroup;
  std::shared_ptr<platform::TextView> activityView;
  std::shared_ptr<SetupActivityScroll> activityScroll;
  TextFieldPtr microphoneAllowed;
  TextFieldPtr accessibilityAllowed;
  TextFieldPtr permissionsNote;  // how to allow; only while something is left to allow
  std::shared_ptr<VantleButton> microphoneButton;
  std::shared_ptr<VantleButton> accessibilityButton;
  // Asks the desktop again for its consent to typing, once it was refused.
  std::shared_ptr<VantleButton> typingAskAgainButton;
  std::shared_ptr<platform::View> readyView;
  std::shared_ptr<SetupPracticeField> tryField;
  std::vector<std::shared_ptr<SetupKeyCapView>> keyCaps;
  std::vector<TextFieldPtr> readyCaptions;
  std::shared_ptr<VantleButton> closeButton;
  std::shared_ptr<VantleButton> backButton;
  std::shared_ptr<VantleButton> primaryButton;
};

}  // namespace tavrin
