/*
 * Shows the stored pairs as rows and carries out adding and removing them. A change passes the
 * settings gate, goes to the store, and on success the whole list is built again from the file
 * instead of being patched row by row. The note line is shared between the standing hint and
 * failure messages, so the order of rebuilding and writing the note matters. Rows appear only once
 * attach has supplied a list.
 */
#include "settings/corrections_list.h"

#include <exception>

#include "foundation/diagnostics_log.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "settings/format_chips.h"
#include "settings/settings_page_builder.h"
#include "text/correction_store.h"
#include "ui_kit/buttons.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

// The placeholder vanishes once text is typed, so the same words also serve as the accessibility
// label.
std::shared_ptr<platform::TextField> pairField(const char* placeholder) {
  auto field = platform::TextField::textFieldWithString("");
  field->setPlaceholderString(std::string(placeholder));
  field->accessibility().label = placeholder;
  field->setFrameSize(platform::Size{300, 24});
  return field;
}

}  // namespace

// Both references must outlive this object. The path is a function, called again at each use, so a
// changed location is picked up without a new object.
CorrectionsList::CorrectionsList(CorrectionOutcomes& outcomes, DiagnosticsLog& log,
                                 std::function<std::filesystem::path()> correctionsURL)
    : outcomes_(outcomes), log_(log), correctionsURL_(std::move(correctionsURL)) {}

// Target and dispatcher are plain pointers that this object does not own; they must stay valid
// until the next attach or the end of its use.
void CorrectionsList::attach(std::shared_ptr<platform::TextField> note, std::shared_ptr<platform::StackView> list,
                             platform::ActionTarget* target, const SettingsDispatcher* dispatcher) {
  note_ = std::move(note);
  list_ = std::move(list);
  target_ = target;
  dispatcher_ = dispatcher;
}

// Without a dispatcher there is no gate and changes are allowed.
bool CorrectionsList::mayChange() const { return !dispatcher_ || dispatcher_->canChangeSettings(); }

std::shared_ptr<platform::View> CorrectionsList::row(const std::string& wrong, const std::string& right) {
  auto link = std::make_shared<VantleLink>("Remove", target_, "removeCorrection");
  link->setColor(SettingsTheme::secondary());
  link->setSize(12);
  // The identifier is the key that removeCorrection hands to the store, so it must be the stored
  // wrong side, unchanged.
  link->setIdentifier(wrong);
  link->accessibility().label = "Remove " + wrong;
  auto from = VantleUI::label(wrong, 13.5, platform::FontWeight::regular, SettingsTheme::secondary());
  auto arrow = VantleUI::label("→", 13, platform::FontWeight::regular, SettingsTheme::secondary().withAlpha(0.6));
  auto to = VantleUI::label(right, 13.5, platform::FontWeight::regular, SettingsTheme::text());
  auto line = VantleUI::hstack({from, arrow, to, VantleUI::spacer(), link}, 12);
  return SettingsPageBuilder::plainRow(line, RowSeparator::hairline);
}

void CorrectionsList::rebuildCorrections() {
  if (!list_) return;
  FormatChips::empty(*list_);
  const auto entries = CorrectionStore(correctionsURL_(), &log_).list();
  // This overwrites whatever the note said, so a message about a result has to be written after a
  // rebuild.
  if (note_) note_->setStringValue(entries.empty() ? emptyNote : filledNote);
  for (const auto& entry : entries) {
    auto view = row(entry.wrong, entry.right);
    // The pointer is taken before the move empties the owner. The width constraint comes after the
    // insertion because both views must then share a tree.
    auto* raw = view.get();
    list_->addArrangedSubview(std::move(view));
    raw->widthAnchor().constraintEqualTo(list_->widthAnchor())->setActive(true);
  }
}

void CorrectionsList::addCorrectionByHand() {
  if (!mayChange() || (dispatcher_ && dispatcher_->context().previewOnly)) return;
  auto wrong = pairField(wrongPlaceholder);
  auto right = pairField(rightPlaceholder);
  auto stack = VantleUI::vstack({wrong, right}, 8);
  // The height is two fields of 24 plus the gap of 8: 24 + 8 + 24 = 56.
  stack->setFrame(platform::Rect(0, 0, 300, 56));
  platform::Alert alert;
  alert.messageText = dialogTitle;
  alert.informativeText = dialogLine;
  alert.accessoryView = stack;
  alert.addButton("Add");
  alert.addButton("Cancel");
  platform::Application::shared().activate();
  // "Add" must stay the first button added, since only the first button's answer goes on to store
  // the pair.
  if (alert.runModal() != platform::ModalResponse::alertFirstButtonReturn) return;
  addCorrection(wrong->stringValue(), right->stringValue());
}

bool CorrectionsList::addCorrection(std::string_view wrong, std::string_view right) {
  // Checked again although the dialog checked it: the lock may have changed while the dialog was
  // open, and this method can also be called directly.
  if (!mayChange()) return false;
  const auto added = outcomes_.addCorrection(wrong, right);
  if (added.stored) rebuildCorrections();
  // Comes after the rebuild, which would otherwise replace this message with the standing hint.
  if (added.note && note_) note_->setStringValue(*added.note);
  return added.stored;
}

void CorrectionsList::removeCorrection(platform::UIObject* sender) {
  auto* view = dynamic_cast<platform::View*>(sender);
  // A sender that is not a view, or a view without an identifier, names no pair and is ignored.
  if (!mayChange() || !view || view->identifier().empty()) return;
  try {
    CorrectionStore(correctionsURL_(), &log_).remove(view->identifier());
  } catch (const std::exception& failure) {
    log_.log(DiagnosticLevel::warn, CorrectionStore::logComponent, "save-failed",
             {{"error", DiagnosticValue::s(failure.what())}});
    // Returning without a rebuild keeps both the rows and this message on screen.
    if (note_) note_->setStringValue(removeFailedNote);
    return;
  }
  log_.log(DiagnosticLevel::info, CorrectionStore::logComponent, "remove", {{"source", DiagnosticValue::s("settings")}});
  rebuildCorrections();
}

}  // namespace tavrin
