/*
 * Builds a scrolling, monospaced plain-text view, sets it as an alert's accessory and returns
 * both, so the caller still holds the view when it wants the text.
 */
#include "controller/text_panel.h"

#include "platform/ui/scroll_view.h"

namespace tavrin {

TextPanel textPanel(const std::string& title, const std::string& message, const std::string& text,
                    TextEditing editing) {
  auto scroll = std::make_shared<platform::ScrollView>(platform::Rect(0, 0, 500, 280));
  scroll->hasVerticalScroller = true;
  auto view = std::make_shared<platform::TextView>();
  // The view starts at the scroll view's bounds, 500 by 280, and then follows changes in width
  // only.
  view->setFrame(scroll->bounds());
  view->setAutoresizingMask(platform::Autoresizing::width);
  view->isEditable = editing == TextEditing::editable;
  view->isRichText = false;
  view->drawsBackground = true;
  view->font = platform::Font::monospaced(12);
  view->setString(text);
  scroll->setDocumentView(view);

  auto alert = std::make_shared<platform::Alert>();
  alert->messageText = title;
  alert->informativeText = message;
  alert->accessoryView = scroll;
  return {alert, view};
}

}  // namespace tavrin
