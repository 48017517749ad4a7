// QuickControls: the popover a plain click on the status item opens: the
// status line as a large header (clickable when the status has an action),
// the take buttons that apply now, the language row, the writing-mode segment
// when the on-device language model is configured, and rows for correcting
// the last text, the history, the settings and the About page. The content is
// rebuilt from the controller's state on every show and every status refresh
// while shown. Every control sends "quickAction"; `quickAction` dispatches on
// the sender's identifier. Part of the controller; main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/popover.h"
#include "platform/ui/ui_object.h"
#include "platform/ui/view.h"

namespace tavrin {

class Dictation;

class QuickControls {
 public:
  static constexpr double width = 330;

  explicit QuickControls(Dictation& controller);
  QuickControls(const QuickControls&) = delete;
  QuickControls& operator=(const QuickControls&) = delete;

  void show();
  void close();
  bool shown() const { return popover_ && popover_->isShown(); }
  // Rebuilds and resizes the content while shown.
  void refresh();
  // Fills `view` with fresh content; the size the popover must take.
  platform::Size install(platform::View& view);
  std::shared_ptr<platform::View> build();
  void quickAction(platform::UIObject* sender);

  platform::Popover* popover() const { return popover_.get(); }
  platform::ActionTarget& target() { return target_; }
  // The one-line explanation under the mode segment, by mode.
  static const std::map<std::string, std::string>& modeHints();
  // The hint under the headline (the reassurance while plainly ready).
  std::string shownHint() const;

 private:
  bool readyState() const;
  std::shared_ptr<platform::View> header();
  std::shared_ptr<platform::View> takeButtons();
  void addModeRows(platform::View& stack);
  void perform(const std::string& identifier, platform::View* sender);

  Dictation& d_;
  std::shared_ptr<platform::Popover> popover_;
  platform::ActionHandlers target_;
};

}  // namespace tavrin
