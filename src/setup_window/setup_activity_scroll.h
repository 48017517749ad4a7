// SetupActivityScroll: the scroll view that shows the setup log. Its text
// document keeps the width of what shows it and the height of its lines,
// never less than the box, so the log is drawn across the whole box and
// scrolls instead of growing. Main thread only, as every view.
#pragma once

#include "platform/ui/scroll_view.h"

namespace tavrin {

class SetupActivityScroll final : public platform::ScrollView {
 public:
  // Sizes the text document to the visible width now (after its text changed).
  void fitDocument();
  void layout() override;
};

}  // namespace tavrin
