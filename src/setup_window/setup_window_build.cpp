// SetupWindowController: building the window, its header, sidebar, the four
// body pages, the details group, the ready page and the button row. Built
// once; render() only restyles.
#include <cmath>

#include "platform/ui/image_view.h"
#include "platform/system_words.h"
#include "setup_window/setup_voice_glyph_view.h"
#include "setup_window/setup_window_controller.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"
#include "setup_window/setup_text_helpers.h"

namespace tavrin {

using platform::FontWeight;
using platform::LayoutConstraint;
using platform::View;
using ViewPtr = std::shared_ptr<View>;
using VantleUI::card;
using VantleUI::fill;
using VantleUI::hstack;
using VantleUI::spacer;
using VantleUI::vstack;

namespace {

TextFieldPtr label(const std::string& text, double size, FontWeight weight, const platform::Color& color) {
  return VantleUI::label(text, size, weight, color, false);
}

// Starts out empty, so a caller with fixed wording has to set it afterwards, as the advanced note
// and the permission subtitles do. The last argument is what sets it apart from label().
TextFieldPtr wrapping(double size, FontWeight weight, const platform::Color& color) {
  return VantleUI::label("", size, weight, color, true);
}

ViewPtr promise(const std::string& text) {
  auto image = std::make_shared<platform::ImageView>(tintedSymbol("checkmark.circle.fill", 17, VantlePalette::accent()));
  image->imageScaling = platform::ImageScaling::proportionallyDown;
  return hstack({image, label(text, 15, FontWeight::regular, VantlePalette::text())}, 12);
}

// Centres the caption under its view, so captions of different lengths keep the middle of the
// column.
ViewPtr stepColumn(ViewPtr view, ViewPtr caption) {
  auto column = vstack({std::move(view), std::move(caption)}, 12);
  column->setAlignment(platform::StackAlignment::centerX);
  return column;
}

ViewPtr arrow() { return label("→", 20, FontWeight::regular, VantlePalette::accent()); }

// Turning off the autoresizing translation is needed here: left on, the view would also get
// constraints from its frame, and these could conflict with the two fixed sizes.
void fixSize(View& view, double w, double h) {
  view.setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activate({view.widthAnchor().constraintEqualToConstant(w),
                              view.heightAnchor().constraintEqualToConstant(h)});
}

// The action is a plain string that performAction() matches at run time. The compiler does not
// notice a misspelt name, so a new action has to be added there and in respondsToAction() too.
std::shared_ptr<VantleButton> button(const std::string& title, bool primary, platform::ActionTarget* target,
                                     const std::string& action) {
  auto b = std::make_shared<VantleButton>(title, primary, target, action);
  b->layer().cornerRadius = 8;
  b->focusRingType = platform::FocusRingType::exterior;
  b->updateLook();
  return b;
}

}  // namespace

// Has to run before the constructor lays out the window, because that step adds its views to the
// content view set here.
void SetupWindowController::buildWindow() {
  using namespace platform::WindowStyle;
  window_ = std::make_unique<platform::Window>(platform::Rect(0, 0, width, height), titled | closable | miniaturizable);
  window_->setTitle("Set Up Tavrin");
  // window_ owns the window and the controller shows it again after hiding it, so closing must not
  // release it.
  window_->isReleasedWhenClosed = false;
  window_->setAppearance(platform::Appearance::darkAqua());
  window_->backgroundColor = VantlePalette::background();
  window_->titlebarAppearsTransparent = true;
  // The limits apply to the whole window, title bar included, while width and height describe the
  // content. Equal minimum and maximum sizes keep the window at one size.
  window_->setMinSize({width, height + window_->titlebarHeight()});
  window_->setMaxSize({width, height + window_->titlebarHeight()});
  // The handler captures a bare this. It runs only while the shared flag is still there and true;
  // the destructor sets the flag to false and also removes the handler.
  std::weak_ptr<bool> alive = alive_;
  window_->onDidBecomeKey = [this, alive] {
    if (auto held = alive.lock(); held && *held) windowDidBecomeKey();
  };
  auto content = std::make_shared<View>();
  content->layer().backgroundColor = VantlePalette::background();
  window_->setContentView(content);
}

// Runs before the page builders because they place these buttons: the agree page takes the
// licence, advanced and model page buttons, the permissions page its three, the details group its
// two links. The constructor later puts Close, Back and the primary button in the bottom row.
void SetupWindowController::buildControls() {
  v_.readLicenseButton = std::make_shared<VantleLink>("Read full licence", this, "openLicense");
  v_.readLicenseButton->setSize(12.5);
  v_.advancedButton = std::make_shared<VantleLink>("Other download options", this, "toggleAdvanced");
  v_.advancedButton->setColor(VantlePalette::text());
  v_.openModelButton = button("Open model page", false, this, "openModelPage");
  v_.detailsButton = std::make_shared<VantleLink>("Show details", this, "toggleDetails");
  // The action name is "export", not the method's name; performAction() maps it to
  // exportDiagnostics().
  v_.exportButton = std::make_shared<VantleLink>("Export diagnostics…", this, "export");
  v_.microphoneButton = button("Allow", true, this, "allowMicrophone");
  v_.accessibilityButton = button("Allow", true, this, "openAccessibility");
  v_.typingAskAgainButton = button("Ask again", true, this, "askTypingConsentAgain");
  v_.closeButton = button("Close", false, this, "close");
  v_.backButton = button("Back", false, this, "back");
  v_.primaryButton = button("Start check", true, this, "primary");
  // Makes the Return key press the primary button, whatever its current title.
  v_.primaryButton->setKeyEquivalent("\r");
}

ViewPtr SetupWindowController::buildHeader() {
  auto mark = std::make_shared<platform::ImageView>(VantlePalette::mark());
  mark->imageScaling = platform::ImageScaling::proportionallyUpOrDown;
  // The picture carries no text of its own, so a screen reader needs this label.
  mark->accessibility().label = "Tavrin";
  fixSize(*mark, 44, 44);
  return hstack({mark, label("Set up Tavrin", 26, FontWeight::bold, VantlePalette::text())}, 16);
}

void SetupWindowController::buildSidebar() {
  // Replaces the empty stack that the constructor made, so this has to run before v_.sidebar is
  // added to the window; a later call would fill a stack that is not on screen.
  v_.sidebar = vstack({}, 18);
  for (SetupStep step : allSetupSteps) {
    auto stepLabel = label(title(step), 15, FontWeight::regular, VantlePalette::text());
    // Kept by step, so that later styling can find the label of a given step without searching the
    // stack.
    v_.stepLabels[step] = stepLabel;
    v_.sidebar->addArrangedSubview(stepLabel);
  }
}

// The id does three jobs: it picks the title, forms the view's identifier and is the key in
// v_.editionCards. Only "lite" gives the Lite title; any other id gets the Pro one.
ViewPtr SetupWindowController::buildEditionCard(const std::string& id) {
  SetupEditionCard c;
  c.title = label(id == "lite" ? "Tavrin Lite" : "Tavrin Pro", 15, FontWeight::semibold, VantlePalette::text());
  c.badge = label("Best fit", 13, FontWeight::semibold, VantlePalette::accent());
  c.size = label("", 13, FontWeight::regular, VantlePalette::secondary());
  c.size->setAlignment(platform::TextAlignment::right);
  c.detail = wrapping(13, FontWeight::regular, VantlePalette::secondary());
  // The spacer takes the free width between badge and size, which pushes the size to the right
  // edge of the card.
  auto row = hstack({c.title, c.badge, spacer(), c.size}, 10);
  auto stack = vstack({row, c.detail}, 6);
  fill({row, c.detail}, *stack);
  // A control, so Tab stops at the card and Space chooses it as a click does.
  c.card = card(stack, std::nullopt, std::nullopt, {12, 16, 12, 16}, std::make_shared<platform::Control>());
  // editionClicked() reads this identifier back, strips the prefix and hands the rest to the flow:
  // "edition-pro" becomes "pro". Both ends have to agree on the prefix.
  c.card->setIdentifier("edition-" + id);
  // The recogniser, not the card, arrives as the sender of this action. performAction() turns it
  // into the card through senderView() before it calls editionClicked().
  c.card->addGestureRecognizer(std::make_shared<platform::ClickGestureRecognizer>(this, "editionClicked"));
  // Presents the card as one button named after its title, since a bare control built from labels
  // does not describe itself to a screen reader.
  c.card->accessibility().isElement = true;
  c.card->accessibility().role = "button";
  c.card->accessibility().label = c.title->stringValue();
  // Stored only now that every member is set. The map gets a copy of the struct, but its pointers
  // lead to the same views as the returned card, so later changes to them show on screen.
  v_.editionCards[id] = c;
  return c.card;
}

// Builds the parts for every state of the check page side by side: the welcome, the results, a
// problem and the choice of model. It also places v_.noteLabel, which the constructor therefore
// has to create first.
ViewPtr SetupWindowController::buildCheckPage() {
  auto promises = vstack({promise(platform::SystemWords::say("Your voice never leaves this Mac")), promise("Works with no internet after setup"),
                          promise("No account, no sign-in")},
                         12);
  auto welcome = vstack({promises, label("Downloads the speech model once.", 13, FontWeight::regular,
                                         VantlePalette::secondary())},
                        18);
  v_.welcomeCard = card(welcome, std::nullopt, std::nullopt, {22, 22, 20, 22});
  v_.welcomeCard->layer().cornerRadius = 18;

  auto rows = vstack({}, 16);
  for (int i = 0; i < 3; ++i) {
    SetupCheckRow row{label("○", 15, FontWeight::bold, VantlePalette::secondary()),
                      label("", 15, FontWeight::regular, VantlePalette::text()),
                      label("", 15, FontWeight::regular, VantlePalette::secondary())};
    row.mark->setAlignment(platform::TextAlignment::center);
    row.mark->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A fixed width for the mark keeps the three titles in line when one mark is replaced by a
    // wider or narrower one.
    row.mark->widthAnchor().constraintEqualToConstant(16)->setActive(true);
    row.value->setAlignment(platform::TextAlignment::right);
    // The value takes the rest of the row, right-aligned; a long one (a processor's
    // full name) gives way to the title and is cut with an ellipsis.
    row.value->setLineBreakMode(platform::LineBreakMode::byTruncatingTail);
    // The low hugging priority lets the value stretch over the spare width. When space is short,
    // its resistance of 250 gives way before the title's 1000, so the title stays whole.
    row.value->setContentHuggingPriority(1, platform::Orientation::horizontal);
    row.value->setContentCompressionResistancePriority(250, platform::Orientation::horizontal);
    row.title->setContentCompressionResistancePriority(1000, platform::Orientation::horizontal);
    auto line = hstack({row.mark, row.title, row.value}, 10);
    rows->addArrangedSubview(line);
    fill({line}, *rows);
    // The stored row shares its labels with the line just added, and its index is its place from
    // the top, 0 to 2.
    v_.checkRows.push_back(row);
  }
  v_.checkCard = card(rows, std::nullopt, std::nullopt, {18, 18, 18, 18});

  v_.problemTitle = wrapping(14, FontWeight::semibold, VantlePalette::text());
  v_.problemTip = wrapping(13, FontWeight::regular, VantlePalette::secondary());
  auto problem = vstack({v_.problemTitle, v_.problemTip}, 6);
  fill({v_.problemTitle, v_.problemTip}, *problem);
  v_.problemCard = card(problem, VantlePalette::problemFill(), VantlePalette::problemBorder(), {20, 18, 20, 18});

  v_.checkStatus = wrapping(14, FontWeight::regular, VantlePalette::success());
  v_.editionHeading = label("Choose your speech model", 15.5, FontWeight::semibold, VantlePalette::text());
  v_.editionWhy = wrapping(13, FontWeight::regular, VantlePalette::secondary());
  auto lite = buildEditionCard("lite");
  auto pro = buildEditionCard("pro");
  v_.editionGroup = vstack({v_.editionHeading, v_.editionWhy, lite, pro}, 10);
  // Draws the explanation close to its heading with a gap of 4; the other gaps in the group stay
  // at 10.
  v_.editionGroup->setCustomSpacing(4, v_.editionHeading.get());
  fill({v_.editionWhy, lite, pro}, *v_.editionGroup);

  auto page = vstack({v_.welcomeCard, v_.checkCard, v_.problemCard, v_.checkStatus, v_.editionGroup, v_.noteLabel}, 18);
  fill({v_.welcomeCard, v_.checkCard, v_.problemCard, v_.checkStatus, v_.editionGroup, v_.noteLabel}, *page);
  return page;
}

ViewPtr SetupWindowController::buildPunctuationCard() {
  // An attributed string lets one label hold two weights and colours, so the heading and
  // "optional" stay on one baseline.
  platform::AttributedText heading("Add punctuation", attributes(15, FontWeight::semibold, VantlePalette::text()));
  heading.append(" · optional", attributes(15, FontWeight::regular, VantlePalette::secondary()));
  auto headingLabel = platform::TextField::labelWithAttributedString(heading);
  v_.punctDetail = label("Adds commas and full stops for you.", 13.5, FontWeight::regular, VantlePalette::secondary());
  v_.punctSizeLabel = wrapping(12.5, FontWeight::regular, VantlePalette::secondary());
  v_.punctCautionLabel = wrapping(12.5, FontWeight::medium, VantlePalette::secondary());
  // A wrapping label needs a known width to work out its height. The 390 here matches the width
  // constraint of the text column below; a change to one has to be made to the other, or lines may
  // be cut or leave gaps.
  v_.punctSizeLabel->setPreferredMaxLayoutWidth(390);
  v_.punctCautionLabel->setPreferredMaxLayoutWidth(390);
  platform::AttributedText example("hello how are you  ", attributes(13.5, FontWeight::regular, VantlePalette::secondary()));
  example.append("→", attributes(13.5, FontWeight::regular, VantlePalette::accent()));
  example.append("  Hello, how are you?", attributes(13.5, FontWeight::regular, VantlePalette::text()));
  auto exampleLabel = platform::TextField::labelWithAttributedString(example);
  // The card keeps every line whole, also when other download options crowd the page.
  headingLabel->setContentCompressionResistancePriority(1000, platform::Orientation::vertical);
  v_.punctDetail->setContentCompressionResistancePriority(1000, platform::Orientation::vertical);
  exampleLabel->setContentCompressionResistancePriority(1000, platform::Orientation::vertical);
  auto text = vstack({headingLabel, v_.punctDetail, v_.punctSizeLabel, v_.punctCautionLabel, exampleLabel}, 8);
  text->setCustomSpacing(12, v_.punctCautionLabel.get());
  fill({v_.punctSizeLabel, v_.punctCautionLabel}, *text);
  text->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto textWidth = text->widthAnchor().constraintEqualToConstant(390);
  // A priority below the required 1000 lets the column become narrower when the card has too
  // little room for 390 points plus the switch, instead of breaking a constraint.
  textWidth->setPriority(750);
  textWidth->setActive(true);
  v_.punctuationSwitch = std::make_shared<platform::Switch>();
  // The switch itself holds the user's choice; punctuationOn() reads it and there is no second
  // copy. Off at the start means that punctuationAddedGB() gives 0 until the user turns it on.
  v_.punctuationSwitch->setState(platform::ControlState::off);
  v_.punctuationSwitch->setTarget(this);
  // The action only redraws, because the new state is already in the switch when it arrives. The
  // redraw picks up the changed choice and download size.
  v_.punctuationSwitch->setAction("punctuationChanged");
  v_.punctuationSwitch->accessibility().label = "Add punctuation";
  v_.punctuationSwitch->setToolTip(platform::SystemWords::say(SetupWindowTexts::punctuationHelp));
  return card(hstack({text, spacer(), v_.punctuationSwitch}, 12), std::nullopt, std::nullopt, {18, 18, 18, 18});
}

// Needs buildControls() to have run, since it places three of the buttons made there. The token
// field is created here, so primary(), back() and toggleAdvanced() depend on this page existing.
ViewPtr SetupWindowController::buildAgreePage() {
  auto points = vstack({}, 12);
  const std::pair<const char*, const char*> texts[] = {
      {"✓", "Free to use, for personal and work."},
      {"✓", "Runs on your Mac. Your voice never leaves it."},
      {"✕", "No harmful uses: no deepfakes, scams or spying."}};
  for (const auto& [markText, pointText] : texts) {
    SetupAgreePoint point{label(markText, 15, FontWeight::bold, VantlePalette::success()),
                          label(platform::SystemWords::say(pointText), 14.5, FontWeight::regular, VantlePalette::text())};
    point.mark->setAlignment(platform::TextAlignment::center);
    point.mark->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The same 16-point mark column as in the check rows, so that the texts start at one left edge
    // although the marks differ.
    point.mark->widthAnchor().constraintEqualToConstant(16)->setActive(true);
    auto row = hstack({point.mark, point.text}, 10);
    points->addArrangedSubview(row);
    v_.agreePoints.push_back(point);
  }
  // Has to come before the licence link is added: back() is still the last point here, so the
  // wider gap of 18 falls between the points and the link. One line later it would pick the link's
  // own row.
  points->setCustomSpacing(18, points->arrangedSubviews().back().get());
  points->addArrangedSubview(hstack({v_.readLicenseButton}, 8));
  v_.agreePointList = points;
  auto agreement = card(points, std::nullopt, std::nullopt, {18, 18, 18, 18});

  v_.punctCard = buildPunctuationCard();
  v_.advancedNote = wrapping(12, FontWeight::regular, VantlePalette::secondary());
  // The wording makes promises about where the token goes and when it is cleared, so a change in
  // how primary() or the tokenCleared handler treats the token calls for a look at this text too.
  v_.advancedNote->setStringValue(
      "Download straight from the original gated model page instead of the Tavrin mirror: open the model page, "
      "sign in, accept its terms, create a Hugging Face read token and paste it here. The token goes only to the "
      "download, is never saved and is cleared when the download ends.");
  v_.tokenField = std::make_shared<SetupTokenField>();
  // The placeholder disappears once something is typed, which is why the accessibility label below
  // repeats what the field is for.
  v_.tokenField->setPlaceholderString(std::string("Hugging Face read token (hf_…)"));
  v_.tokenField->setFont(platform::Font::monospaced(12));
  v_.tokenField->accessibility().label = "Hugging Face read token";
  v_.tokenField->setBezeled(true);
  v_.tokenField->setTranslatesAutoresizingMaskIntoConstraints(false);
  v_.tokenField->widthAnchor().constraintEqualToConstant(300)->setActive(true);
  // Keeps the field at its full height when the open advanced group makes the page crowded; a
  // squeezed field would cut off the bullets.
  v_.tokenField->setContentCompressionResistancePriority(1000, platform::Orientation::vertical);
  auto tokenRow = hstack({v_.tokenField, v_.openModelButton}, 10);
  v_.advancedGroup = vstack({v_.advancedNote, tokenRow}, 10);
  fill({v_.advancedNote}, *v_.advancedGroup);
  v_.errorLabel = wrapping(12.5, FontWeight::medium, VantlePalette::error());

  auto page = vstack({agreement, v_.punctCard, v_.advancedButton, v_.advancedGroup, v_.errorLabel}, 16);
  // The gap below the agreement card is 20, against 16 between the other parts.
  page->setCustomSpacing(20, agreement.get());
  fill({agreement, v_.punctCard, v_.advancedGroup, v_.errorLabel}, *page);
  // The same stack is returned and kept, so v_.agreePage and the constructor's entry in v_.pages
  // refer to one view.
  v_.agreePage = page;
  return page;
}

ViewPtr SetupWindowController::buildInstallPage() {
  v_.installTitle = label("", 17, FontWeight::semibold, VantlePalette::text());
  v_.percentLabel = label("", 18, FontWeight::semibold, VantlePalette::accent());
  v_.progressBar = std::make_shared<VantleProgressBar>();
  // The bar is drawn by a custom view, so its role and name have to be given by hand for a screen
  // reader to announce it as progress.
  v_.progressBar->accessibility().role = "progressIndicator";
  v_.progressBar->accessibility().label = "Install progress";
  v_.bytesLabel = wrapping(13.5, FontWeight::regular, VantlePalette::secondary());
  v_.etaLabel = label("", 13.5, FontWeight::regular, VantlePalette::secondary());
  v_.etaLabel->setAlignment(platform::TextAlignment::right);
  // The remaining time keeps its full width. When the row gets tight, the byte count beside it, a
  // wrapping label, gives way and takes a second line.
  v_.etaLabel->setContentCompressionResistancePriority(1000, platform::Orientation::horizontal);
  v_.stageRow = hstack({}, 22);
  for (SetupInstallStage stage : allSetupInstallStages) {
    auto stageLabel = label(title(stage), 13.5, FontWeight::regular, VantlePalette::text());
    // Filled in the order of allSetupInstallStages, which is also the order on screen from left to
    // right; the map gives access by stage.
    v_.stageLabels[stage] = stageLabel;
    v_.stageRow->addArrangedSubview(stageLabel);
  }
  auto top = hstack({v_.installTitle, spacer(), v_.percentLabel}, 10);
  auto bytes = hstack({v_.bytesLabel, spacer(), v_.etaLabel}, 10);
  auto stack = vstack({top, v_.progressBar, bytes, v_.stageRow}, 14);
  stack->setCustomSpacing(18, bytes.get());
  fill({top, v_.progressBar, bytes}, *stack);
  auto installCard = card(stack, std::nullopt, std::nullopt, {20, 18, 20, 18});
  v_.installNote = label(platform::SystemWords::say("You can keep using your Mac while this runs."), 13.5, FontWeight::regular,
                         VantlePalette::secondary());
  auto page = vstack({installCard, v_.installNote}, 16);
  fill({installCard}, *page);
  return page;
}

// The constructor ignores the returned view and adds v_.detailsGroup to the body itself, so the
// member has to be set here.
ViewPtr SetupWindowController::buildDetailsGroup() {
  v_.activityView = std::make_shared<platform::TextView>();
  v_.activityView->isEditable = false;
  // Read-only but selectable, so the user can copy lines from the activity text without changing
  // them.
  v_.activityView->isSelectable = true;
  v_.activityView->drawsBackground = true;
  v_.activityView->backgroundColor = VantlePalette::surface();
  v_.activityView->textColor = VantlePalette::secondary();
  v_.activityView->font = platform::Font::monospaced(10.5);
  v_.activityView->textContainerInset = {8, 8};
  v_.activityView->accessibility().label = "Setup details";
  v_.activityScroll = std::make_shared<SetupActivityScroll>();
  v_.activityScroll->setDocumentView(v_.activityView);
  v_.activityScroll->layer().cornerRadius = 10;
  v_.activityScroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The fixed height makes a long activity text scroll inside its box instead of pushing the rest
  // of the page down.
  v_.activityScroll->heightAnchor().constraintEqualToConstant(110)->setActive(true);
  // Both links sit outside the scroll view, so they stay in reach when the scroll view is hidden.
  v_.detailsGroup = vstack({hstack({v_.detailsButton, v_.exportButton}, 18), v_.activityScroll}, 10);
  fill({v_.activityScroll}, *v_.detailsGroup);
  return v_.detailsGroup;
}

ViewPtr SetupWindowController::buildPermissionsPage() {
  // Shared by both permission cards. The "Allowed" label and the buttons all go into the same row,
  // so the card holds its granted and its open state at once. The caller creates these views
  // first, which keeps them reachable through v_ for later changes.
  auto permissionCard = [](const std::string& symbol, const std::string& cardTitle, const std::string& subtitle,
                           const TextFieldPtr& allowed, std::vector<std::shared_ptr<VantleButton>> buttons) {
    auto image = std::make_shared<platform::ImageView>(tintedSymbol(symbol, 17, VantlePalette::text()));
    auto tile = card(image, VantlePalette::control(), VantlePalette::control(), {11, 11, 11, 11});
    // The fixed tile less 11 points of padding on each side leaves 44 − 22 = 22 points for the
    // symbol.
    fixSize(*tile, 44, 44);
    // The subtitle wraps, so a long state beside it ("Waiting for your answer") never covers it.
    auto subtitleLabel = wrapping(13.5, FontWeight::regular, VantlePalette::secondary());
    subtitleLabel->setStringValue(subtitle);
    // Gives the wrapping subtitle a width from which to work out its height, so that the card
    // grows by the lines it needs.
    subtitleLabel->setPreferredMaxLayoutWidth(175);
    auto text = vstack({label(cardTitle, 15, FontWeight::semibold, VantlePalette::text()), subtitleLabel}, 4);
    allowed->setContentCompressionResistancePriority(1000, platform::Orientation::horizontal);
    VantleUI::ViewList row = {tile, text, spacer(), allowed};
    for (const auto& allow : buttons) {
      allow->setTranslatesAutoresizingMaskIntoConstraints(false);
      // A minimum and not a fixed width: short titles such as "Allow" get buttons of at least 80
      // points, while a longer one can widen its button.
      allow->widthAnchor().constraintGreaterThanOrEqualToConstant(80)->setActive(true);
      row.push_back(allow);
    }
    return card(hstack(row, 14), std::nullopt, std::nullopt, {16, 18, 16, 18});
  };
  v_.microphoneAllowed = label("●  Allowed", 14, FontWeight::regular, VantlePalette::success());
  v_.accessibilityAllowed = label("●  Allowed", 14, FontWeight::regular, VantlePalette::success());
  auto microphone = permissionCard("mic", "Microphone", "To hear what you say.", v_.microphoneAllowed,
                                   {v_.microphoneButton});
  // This card has two buttons because typing needs two answers: the system's accessibility grant,
  // and a consent that is asked again through hooks_.askTypingConsentAgain.
  auto typing = permissionCard("keyboard", "Type text for you", "So the words appear where your cursor is.",
                               v_.accessibilityAllowed, {v_.accessibilityButton, v_.typingAskAgainButton});
  v_.permissionsNote = wrapping(13, FontWeight::regular, VantlePalette::secondary());
  auto page = vstack({microphone, typing, v_.permissionsNote}, 14);
  page->setCustomSpacing(18, typing.get());
  fill({microphone, typing, v_.permissionsNote}, *page);
  return page;
}

// Stands apart from the four body pages: it returns nothing and is pinned by the constructor
// across the full content width, over the area that the sidebar and body use.
void SetupWindowController::buildReadyView() {
  v_.readyView = std::make_shared<View>();
  auto first = std::make_shared<SetupKeyCapView>();
  first->highlighted = true;
  auto second = std::make_shared<SetupKeyCapView>();
  // The order counts: the first cap is the highlighted one at the left, the second stands at the
  // right end of the row.
  v_.keyCaps = {first, second};
  // The captions have to exist before the row is built, which takes them by index: 0 under the
  // first cap, 1 under the voice glyph, 2 under the second cap.
  for (int i = 0; i < 3; ++i) v_.readyCaptions.push_back(label("", 15, FontWeight::regular, VantlePalette::text()));
  auto row = hstack({stepColumn(first, v_.readyCaptions[0]), arrow(),
                     stepColumn(std::make_shared<SetupVoiceGlyphView>(), v_.readyCaptions[1]), arrow(),
                     stepColumn(second, v_.readyCaptions[2])},
                    30);
  // Lines up the columns by their top edges, so a caption that takes more height does not shift
  // its cap against the others.
  row->setAlignment(platform::StackAlignment::top);

  v_.tryField = std::make_shared<SetupPracticeField>();
  v_.tryField->setFont(platform::Font::system(15));
  v_.tryField->setTextColor(VantlePalette::text());
  // Border, background and focus ring are switched off because the card around the field supplies
  // the visible frame.
  v_.tryField->setBordered(false);
  v_.tryField->setDrawsBackground(false);
  v_.tryField->focusRingType = platform::FocusRingType::none;
  v_.tryField->setPlaceholderString(std::string("Click here, then tap your shortcut and say something"));
  v_.tryField->accessibility().label = "Try it here";
  auto practiceCard = card(v_.tryField, VantlePalette::surface(), VantlePalette::accent().withAlpha(0.85),
                           {14, 14, 14, 14});
  auto tryBlock = vstack({label("Try it here", 13, FontWeight::regular, VantlePalette::secondary()), practiceCard}, 8);
  fill({practiceCard}, *tryBlock);
  tryBlock->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The fixed width gives the practice card a size of its own; the surrounding stack is only
  // centred and passes no width down to it.
  tryBlock->widthAnchor().constraintEqualToConstant(470)->setActive(true);

  auto title = label("You’re ready", 38, FontWeight::bold, VantlePalette::text());
  auto line = label(platform::SystemWords::say("Dictate into any app, anywhere on your Mac."), 15, FontWeight::regular, VantlePalette::text());
  auto stack = vstack({title, line, row, tryBlock}, 14);
  stack->setAlignment(platform::StackAlignment::centerX);
  // Custom gaps apply after the named view: 34 points between the line and the key caps, 40
  // between the caps and the practice block, 14 elsewhere.
  stack->setCustomSpacing(34, line.get());
  stack->setCustomSpacing(40, row.get());
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  v_.readyView->addSubview(stack);
  // Only the top and the horizontal centre are tied to the ready view, so the stack keeps its
  // natural size and spare height stays below it.
  LayoutConstraint::activate({stack->topAnchor().constraintEqualTo(v_.readyView->topAnchor()),
                              stack->centerXAnchor().constraintEqualTo(v_.readyView->centerXAnchor())});
}

}  // namespace tavrin
