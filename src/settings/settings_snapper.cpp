/*
 * Sizes a settings window to fit a page, scrolls to the top and writes the window as a picture,
 * reporting failure through the result and `error`.
 */
#include "settings/settings_snapper.h"

#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"

namespace tavrin {

// A document of 700 points gives 716; one of 584 gives exactly 600, the minimum.
double SettingsSnapper::pageHeight(double documentHeight) {
  return documentHeight + 16 > 600 ? documentHeight + 16 : 600;
}

bool SettingsSnapper::snap(platform::Window& window, platform::TabViewItem& item, const std::string& name,
                           std::string& error) const {
  auto* scroll = dynamic_cast<platform::ScrollView*>(item.view().get());
  if (!scroll || !scroll->documentView()) {
    error = "the page " + item.identifier() + " is not a scroll view";
    return false;
  }
  // Returns to the base size first, because an earlier picture may have left the window taller.
  // The layout must be done before the document's height is measured. The tab item is not selected
  // here, so it must already be showing.
  window.setContentSize({880, 600});
  window.layoutIfNeeded();
  const double height = pageHeight(scroll->documentView()->frame().size.height);
  if (height > 600) {
    window.setContentSize({880, height});
    window.layoutIfNeeded();
  }
  scroll->contentView()->scrollToPoint({0, 0});
  scroll->reflectScrolledClipView(scroll->contentView());
  return snapWindow(window, name, error);
}

bool SettingsSnapper::snapWindow(platform::Window& window, const std::string& name, std::string& error) const {
  window.layoutIfNeeded();
  window.displayIfNeeded();
  const auto path = folder_ / (name + ".png");
  if (!platform::writeViewPNG(*window.frameView(), path.string(), 2.0, appearance_)) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace tavrin
