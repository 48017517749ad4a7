// SettingsSnapper: writes pictures of settings windows into one folder for a
// person to review. `snap` draws a settings page whole: the window at 880
// points wide and 600 high, taller when the page needs it (its document
// height plus 16), the page scrolled to its top. `snapWindow` draws a window
// as it is. Pictures are PNG at 2 pixels per point, named "<name>.png"; an
// existing file is replaced. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/errors.h"
#include "platform/ui/appearance.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/window.h"

namespace tavrin {

class SettingsSnapper {
 public:
  SettingsSnapper(std::filesystem::path folder, std::optional<platform::Appearance> appearance)
      : folder_(std::move(folder)), appearance_(std::move(appearance)) {}

  void setAppearance(std::optional<platform::Appearance> appearance) { appearance_ = std::move(appearance); }
  // False with `error` set when the item is not a scroll view or the file cannot be written.
  bool snap(platform::Window& window, platform::TabViewItem& item, const std::string& name, std::string& error) const;
  bool snapWindow(platform::Window& window, const std::string& name, std::string& error) const;
  // The content height a page needs: 600, or its document height plus 16 when larger.
  static double pageHeight(double documentHeight);

 private:
  std::filesystem::path folder_;
  std::optional<platform::Appearance> appearance_;
};

}  // namespace tavrin
