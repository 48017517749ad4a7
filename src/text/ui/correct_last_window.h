// CorrectLastWindow: the small window in which the user fixes the text that
// was just typed and saves it, so the words are learned (CorrectionOutcomes
// does the learning, storing and copying). Two states: editing, and done
// after a save that did not fail (read-only text, Save disabled, the second
// button reads "Close"). A failed save keeps the window editing. Building
// again closes and replaces the window. In preview runs the window is built
// but never shown. Owns its window; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/ui_object.h"
#include "platform/ui/window.h"
#include "text/correction_outcomes.h"
#include "ui_kit/buttons.h"

namespace tavrin {

class CorrectLastWindow : public platform::ActionTarget {
 public:
  static constexpr const char* title = "Correct last";
  static constexpr const char* fieldLabel = "Last typed text";

  struct Hooks {
    std::function<std::string()> lastTranscript;  // none: empty
    std::function<bool()> previewOnly;            // none: false
  };

  CorrectLastWindow(CorrectionOutcomes& outcomes, Hooks hooks);
  ~CorrectLastWindow() override;
  CorrectLastWindow(const CorrectLastWindow&) = delete;
  CorrectLastWindow& operator=(const CorrectLastWindow&) = delete;

  // Opens the window on the last typed text; nothing when there is none.
  void showCorrectLast();
  platform::Window& buildCorrectLast(const std::string& original);
  void saveCorrectLast();
  void cancelCorrectLast();

  platform::Window* window() const { return window_.get(); }
  platform::TextView* field() const { return field_.get(); }
  platform::TextField* note() const { return note_.get(); }
  VantleButton* saveButton() const { return save_.get(); }
  VantleButton* cancelButton() const { return cancel_.get(); }
  const std::string& original() const { return original_; }
  const CorrectionOutcome& lastOutcome() const { return lastOutcome_; }

  bool performAction(const std::string& action, platform::UIObject* sender) override;
  bool respondsToAction(const std::string& action) const override;

 private:
  void layOut(platform::View& content, platform::View& textBox);
  std::shared_ptr<platform::View> makeTextBox();
  void makeButtons();

  CorrectionOutcomes& outcomes_;
  Hooks hooks_;
  std::unique_ptr<platform::Window> window_;
  std::shared_ptr<platform::TextView> field_;
  std::shared_ptr<platform::TextField> heading_;
  std::shared_ptr<platform::TextField> line_;
  std::shared_ptr<platform::TextField> note_;
  std::shared_ptr<VantleButton> save_;
  std::shared_ptr<VantleButton> cancel_;
  std::shared_ptr<platform::StackView> buttonRow_;
  std::string original_;
  CorrectionOutcome lastOutcome_;
};

}  // namespace tavrin
