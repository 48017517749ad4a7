// Text panels: an alert whose accessory view is a scrolling text view, for
// showing (or editing) a text larger than an alert's message. `textPanel`
// builds one without buttons; the caller adds them, runs it and may read the
// edited text back from the text view. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/alert.h"
#include "platform/ui/text_view.h"

namespace tavrin {

enum class TextEditing { readOnly, editable };

struct TextPanel {
  std::shared_ptr<platform::Alert> alert;
  std::shared_ptr<platform::TextView> textView;
};

TextPanel textPanel(const std::string& title, const std::string& message, const std::string& text,
                    TextEditing editing);

}  // namespace tavrin
