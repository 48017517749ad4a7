/*
 * Wraps long text in a text view inside a scroll view and hands that to an alert as its accessory
 * view. One route returns the alert before it runs, so the caller decides on buttons and timing;
 * the other goes from text to answer in a single blocking call.
 */
#include "text/ui/text_panels.h"

#include "platform/ui/application.h"
#include "platform/ui/scroll_view.h"

namespace tavrin {

TextPanels::Panel TextPanels::build(const std::string& title, const std::string& message, const std::string& text,
                                    Editing editing) {
  auto scroll = std::make_shared<platform::ScrollView>(platform::Rect(0, 0, 500, 280));
  scroll->hasVerticalScroller = true;
  auto view = std::make_shared<platform::TextView>();
  view->setFrame(scroll->bounds());
  // Only the width follows the scroll view; the height is left to the text, which is what gives
  // the scroller something to scroll.
  view->setAutoresizingMask(platform::Autoresizing::width);
  view->isEditable = editing == Editing::editable;
  view->isRichText = false;
  view->drawsBackground = true;
  view->font = platform::Font::monospaced(12);
  view->setString(text);
  scroll->setDocumentView(view);

  auto alert = std::make_shared<platform::Alert>();
  alert->messageText = title;
  alert->informativeText = message;
  alert->accessoryView = scroll;
  // The text view is returned beside the alert because edited text can be read back only from it;
  // shared ownership keeps it valid after the alert is gone.
  return {alert, view};
}

int TextPanels::show(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) {
  auto view = std::make_shared<platform::TextView>();
  view->setFrame(platform::Rect(0, 0, 560, 320));
  view->isEditable = false;
  view->isSelectable = true;
  view->drawsBackground = false;
  view->font = platform::Font::system(12);
  view->setString(text);
  // Takes its frame from the text view, so the panel size is set in one place.
  auto scroll = std::make_shared<platform::ScrollView>(view->frame());
  scroll->hasVerticalScroller = true;
  scroll->setDocumentView(view);

  platform::Alert alert;
  alert.messageText = title;
  alert.accessoryView = scroll;
  for (const auto& button : buttons) alert.addButton(button);
  // Must come before runModal, which blocks until the user answers; otherwise the alert could wait
  // unseen behind another application.
  platform::Application::shared().activate();
  return alert.runModal();
}

}  // namespace tavrin
