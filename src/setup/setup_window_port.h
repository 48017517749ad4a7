// SetupWindowPort: what the setup flow's owner asks of the setup window. The
// window itself is built by its own subsystem; until then the composition root
// hands in a port that only remembers what it was asked. Main thread only.
#pragma once

#include <string>

namespace tavrin {

class SetupWindowPort {
 public:
  virtual ~SetupWindowPort() = default;
  // Starts the flow when it has not been started, renders, and brings the window to the front.
  virtual void present() = 0;
  // Redraws the window from the flow's state.
  virtual void render() = 0;
  // The note below the page body.
  virtual void setNoteText(const std::string& text) = 0;
  // The dictation shortcut shown on the ready page, in its stored (JSON) form.
  virtual void setShortcut(const std::string& storedShortcut) = 0;
  // The practice field of the ready page: whether a take's text goes there now, and putting it in.
  virtual bool acceptsPractice() const { return false; }
  virtual void insertPractice(const std::string& /*text*/) {}
  // Shows only the ready page; with `show`, brings the window forward with the practice field focused.
  virtual void presentTryPage(bool /*show*/) {}
  // The window is on screen.
  virtual bool visible() const { return false; }
};

}  // namespace tavrin
