// TextPanels: modal alerts whose accessory view is a scrolling text view,
// for texts larger than an alert's message. `build` makes the read-only or
// editable panel (monospaced, 500 x 280) without buttons: the caller adds
// them, runs it and may read the edited text back. `show` makes the
// selectable panel (560 x 320) with the given buttons, brings the
// application to the front, runs it and returns the answer (1000 for the
// first button). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/alert.h"
#include "platform/ui/text_view.h"

namespace tavrin {

class TextPanels {
 public:
  enum class Editing { readOnly, editable };

  struct Panel {
    std::shared_ptr<platform::Alert> alert;
    std::shared_ptr<platform::TextView> textView;
  };

  static Panel build(const std::string& title, const std::string& message, const std::string& text,
                     Editing editing);
  static int show(const std::string& title, const std::string& text,
                  const std::vector<std::string>& buttons = {"Close"});
};

}  // namespace tavrin
