/*
 * Refits the text document after every layout pass, so its height follows the wrapped text at the
 * current width.
 */
#include "setup_window/setup_activity_scroll.h"

#include <algorithm>

#include "platform/ui/text_view.h"

namespace tavrin {

void SetupActivityScroll::fitDocument() {
  auto* text = dynamic_cast<platform::TextView*>(documentView());
  if (text == nullptr) return;
  const platform::Size visible = contentSize();
  if (visible.width <= 0) return;
  const double height = std::max(visible.height, text->heightForWidth(visible.width));
  const platform::Rect wanted(0, 0, visible.width, height);
  // Set only on a difference, so fitting again with the same text and width changes nothing.
  if (text->frame() != wanted) text->setFrame(wanted);
}

void SetupActivityScroll::layout() {
  platform::ScrollView::layout();
  fitDocument();
}

}  // namespace tavrin
