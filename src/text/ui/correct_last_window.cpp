/*
 * Builds a window around an editable copy of the last transcript and sends the edited text,
 * together with the untouched original, to CorrectionOutcomes. buildCorrectLast sets original_
 * first, then creates the text box and buttons, adds them to the content view and lays them out,
 * an order the helpers rely on. The buttons refer to their actions by name, and performAction
 * turns those names back into method calls. The result of a save is kept in lastOutcome_ and shown
 * in the note under the text.
 */
#include "text/ui/correct_last_window.h"

#include "platform/ui/application.h"
#include "platform/ui/scroll_view.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

using platform::LayoutConstraint;

CorrectLastWindow::CorrectLastWindow(CorrectionOutcomes& outcomes, Hooks hooks)
    : outcomes_(outcomes), hooks_(std::move(hooks)) {}

// Closes the window along with its owner, since its buttons name this object as their target.
CorrectLastWindow::~CorrectLastWindow() {
  if (window_) window_->close();
}

void CorrectLastWindow::showCorrectLast() {
  const std::string last = hooks_.lastTranscript ? hooks_.lastTranscript() : std::string();
  if (last.empty()) return;
  auto& window = buildCorrectLast(last);
  // Checked only after building, so a preview run can still inspect the window and its controls.
  if (hooks_.previewOnly && hooks_.previewOnly()) return;
  platform::Application::shared().activate();
  window.center();
  window.makeKeyAndOrderFront();
  // Puts the cursor in the text, so the user can start correcting without a click.
  window.makeFirstResponder(field_.get());
}

// Creates field_ and fills it from original_, which must be set before this call. The returned box
// wraps the scroll view that holds the field.
std::shared_ptr<platform::View> CorrectLastWindow::makeTextBox() {
  field_ = std::make_shared<platform::TextView>();
  field_->setFrame(platform::Rect(0, 0, 440, 160));
  field_->setMinimumHeight(160);
  field_->isEditable = true;
  field_->isRichText = false;
  field_->font = platform::Font::system(14);
  field_->textColor = SettingsTheme::text();
  field_->drawsBackground = false;
  field_->textContainerInset = platform::Size{6, 8};
  field_->setAutoresizingMask(platform::Autoresizing::width);
  field_->accessibility().label = fieldLabel;
  field_->setString(original_);

  auto scroll = std::make_shared<platform::ScrollView>();
  scroll->hasVerticalScroller = true;
  scroll->setDrawsBackground(false);
  scroll->setDocumentView(field_);
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);

  auto box = std::make_shared<SettingsBox>(SettingsTheme::card(), SettingsTheme::border(), 10);
  box->setTranslatesAutoresizingMaskIntoConstraints(false);
  box->addSubview(scroll);
  // Keeps the scroll view 4 points inside the box on each side, so the text doesn't cover the
  // border; trailing and bottom offsets are negative because they point inwards.
  LayoutConstraint::activate({
      scroll->leadingAnchor().constraintEqualTo(box->leadingAnchor(), 4),
      scroll->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -4),
      scroll->topAnchor().constraintEqualTo(box->topAnchor(), 4),
      scroll->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -4),
  });
  return box;
}

void CorrectLastWindow::makeButtons() {
  save_ = std::make_shared<VantleButton>("Save", true, this, "saveCorrectLast");
  // Save takes Return together with Command, which leaves plain Return free for line breaks in the
  // text.
  save_->setKeyEquivalent("\r");
  save_->setKeyEquivalentModifierMask(platform::KeyModifier::command);
  cancel_ = std::make_shared<VantleButton>("Cancel", false, this, "cancelCorrectLast");
  cancel_->setCompact(true);
  // This character is Escape.
  cancel_->setKeyEquivalent("\x1b");
  for (auto* button : {save_.get(), cancel_.get()}) {
    button->setBordered(false);
    button->setButtonType(platform::ButtonType::momentaryPushIn);
    button->layer().cornerRadius = 8;
    button->focusRingType = platform::FocusRingType::exterior;
    button->updateLook();
  }
  // The spacer comes first and takes up the free width, which pushes both buttons to the trailing
  // edge.
  buttonRow_ = VantleUI::hstack({VantleUI::spacer(), cancel_, save_}, 10);
}

// Ties the views into one vertical chain from the top of the content to its bottom. The heading
// alone is pinned to the content's sides and the others follow its edges: at a content width of
// 520, each is 520 - 24 - 24 = 472 wide. The views must already be inside content when the
// constraints are activated.
void CorrectLastWindow::layOut(platform::View& content, platform::View& textBox) {
  for (platform::View* view : std::initializer_list<platform::View*>{heading_.get(), line_.get(), &textBox,
                                                                     note_.get(), buttonRow_.get()}) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  LayoutConstraint::activate({
      heading_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 24),
      heading_->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -24),
      heading_->topAnchor().constraintEqualTo(content.topAnchor(), 18),
      line_->topAnchor().constraintEqualTo(heading_->bottomAnchor(), 6),
      textBox.topAnchor().constraintEqualTo(line_->bottomAnchor(), 14),
      textBox.heightAnchor().constraintGreaterThanOrEqualToConstant(150),
      note_->topAnchor().constraintEqualTo(textBox.bottomAnchor(), 12),
      note_->heightAnchor().constraintGreaterThanOrEqualToConstant(34),
      buttonRow_->topAnchor().constraintEqualTo(note_->bottomAnchor(), 8),
      buttonRow_->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -18),
  });
  for (platform::View* view :
       std::initializer_list<platform::View*>{line_.get(), &textBox, note_.get(), buttonRow_.get()}) {
    LayoutConstraint::activate({
        view->leadingAnchor().constraintEqualTo(heading_->leadingAnchor()),
        view->trailingAnchor().constraintEqualTo(heading_->trailingAnchor()),
    });
  }
}

platform::Window& CorrectLastWindow::buildCorrectLast(const std::string& original) {
  // The old window is closed before it is replaced, so at most one is on screen.
  if (window_) window_->close();
  original_ = original;
  // Clears the previous result, so lastOutcome doesn't report a save that belongs to an earlier
  // text.
  lastOutcome_ = {};
  window_ = std::make_unique<platform::Window>(platform::Rect(0, 0, 520, 330),
                                               platform::WindowStyle::titled | platform::WindowStyle::closable);
  window_->setTitle(title);
  // window_ owns the window, so closing must not free it; it may be closed by the button and again
  // by a rebuild or the destructor.
  window_->isReleasedWhenClosed = false;
  window_->backgroundColor = SettingsTheme::background();
  window_->titlebarAppearsTransparent = true;

  auto content = std::make_shared<platform::View>();
  heading_ = VantleUI::label(title, 20, platform::FontWeight::semibold, SettingsTheme::text());
  line_ = VantleUI::label(CorrectionOutcomes::correctLastLine, 12.5, platform::FontWeight::regular,
                          SettingsTheme::secondary(), true);
  auto textBox = makeTextBox();
  note_ = VantleUI::label("", 12.5, platform::FontWeight::regular, SettingsTheme::text(), true);
  note_->setSelectable(true);
  makeButtons();
  for (const auto& view : std::vector<std::shared_ptr<platform::View>>{heading_, line_, textBox, note_, buttonRow_}) {
    content->addSubview(view);
  }
  window_->setContentView(content);
  layOut(*content, *textBox);
  // Sizes have to be settled before the scroll position below is set, because it depends on them.
  window_->layoutIfNeeded();
  // The text view is taller than its box at first: show its first line.
  if (auto* scroll = field_->enclosingScrollView()) scroll->scrollToTop();
  return *window_;
}

// Compares against original_ as it was when the window was built, not against the text of an
// earlier attempt. After a failure the message is shown and everything stays enabled, so the user
// can change the text and try again.
void CorrectLastWindow::saveCorrectLast() {
  // There is no field until a window has been built.
  if (!field_) return;
  lastOutcome_ = outcomes_.saveCorrection(original_, field_->string());
  note_->setStringValue(lastOutcome_.message);
  if (lastOutcome_.failed) return;
  save_->setEnabled(false);
  field_->isEditable = false;
  // Only the label changes. The button still runs cancelCorrectLast, which closes the window and
  // doesn't undo the save.
  cancel_->setLabel("Close");
  cancel_->updateLook();
}

void CorrectLastWindow::cancelCorrectLast() {
  // The window object is kept after closing, so the accessors go on returning its controls until
  // the next build.
  if (window_) window_->close();
}

// The names must match those given to the buttons in makeButtons. True means the name was known,
// not that the action succeeded: a failed save returns true as well.
bool CorrectLastWindow::performAction(const std::string& action, platform::UIObject*) {
  if (action == "saveCorrectLast") saveCorrectLast();
  else if (action == "cancelCorrectLast") cancelCorrectLast();
  else if (action == "showCorrectLast") showCorrectLast();
  else return false;
  return true;
}

// Has to list the same names as performAction; a new action needs an entry in both.
bool CorrectLastWindow::respondsToAction(const std::string& action) const {
  return action == "saveCorrectLast" || action == "cancelCorrectLast" || action == "showCorrectLast";
}

}  // namespace tavrin
