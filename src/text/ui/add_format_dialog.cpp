/*
 * Builds a sheet of three stacked inputs over the settings window and passes what was typed to the
 * saver when the first button is chosen. addFormat returns as soon as the sheet is up; the answer
 * comes later through the callback, which keeps the inputs alive until then.
 */
#include "text/ui/add_format_dialog.h"

#include <memory>

#include "platform/ui/alert.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"

namespace tavrin {

AddFormatDialog::AddFormatDialog(UserFormatSaver& saver, Hooks hooks) : saver_(saver), hooks_(std::move(hooks)) {}

namespace {

std::shared_ptr<platform::TextField> inputField(const char* placeholder, const char* identifier) {
  auto field = platform::TextField::textFieldWithString("");
  field->setPlaceholderString(std::string(placeholder));
  field->setIdentifier(identifier);
  field->setFrameSize(platform::Size{340, field->frame().size.height});
  return field;
}

}  // namespace

bool AddFormatDialog::addFormat() {
  // A missing hook counts as permission here, while a missing window hook below stops the sheet
  // from opening.
  if (hooks_.canChangeSettings && !hooks_.canChangeSettings()) return false;
  platform::Window* window = hooks_.settingsWindow ? hooks_.settingsWindow() : nullptr;
  if (!window) return false;

  auto name = inputField(namePlaceholder, nameField);
  auto word = inputField(wordPlaceholder, wordField);
  auto editor = std::make_shared<platform::TextView>();
  editor->setFrame(platform::Rect(0, 0, 330, 90));
  // The instructions are handed over as a plain string, so formatting would be lost anyway.
  editor->isRichText = false;
  editor->font = platform::Font::system(13);
  editor->setAutoresizingMask(platform::Autoresizing::width);
  editor->setIdentifier(instructionsField);
  auto scroll = std::make_shared<platform::ScrollView>(platform::Rect(0, 0, 340, 96));
  scroll->hasVerticalScroller = true;
  scroll->borderType = platform::BorderType::bezel;
  scroll->setDocumentView(editor);

  auto stack = std::make_shared<platform::StackView>(std::vector<std::shared_ptr<platform::View>>{name, word, scroll});
  stack->setOrientation(platform::Orientation::vertical);
  stack->setAlignment(platform::StackAlignment::leading);
  stack->setSpacing(8);
  stack->setFrame(platform::Rect(0, 0, 340, 160));

  auto alert = std::make_shared<platform::Alert>();
  alert->messageText = title;
  alert->informativeText = line;
  alert->accessoryView = stack;
  // The order of the buttons matters: the callback recognises Save as the first one added.
  alert->addButton("Save");
  alert->addButton("Cancel");
  // The callback captures the saver and not this dialog, so it doesn't depend on the dialog still
  // existing when the answer comes. The saver must outlive the sheet.
  UserFormatSaver* saver = &saver_;
  alert->beginSheetModal(window, [saver, name, word, editor](int answer) {
    if (answer != platform::ModalResponse::alertFirstButtonReturn) return;
    saver->saveFormat(name->stringValue(), word->stringValue(), editor->string());
  });
  // True means the sheet opened, not that a format was saved.
  return true;
}

}  // namespace tavrin
