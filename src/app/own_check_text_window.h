// OwnCheckTextWindow: the synthetic check's own text window, for a desktop
// with no other text window in front: a small titled window of this
// application with one editable text area, made key with the area focused,
// so the paste key event lands in it and it reads the clipboard as any
// client does. Closes when destroyed. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "controller/check_text_window.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"

namespace tavrin {

class OwnCheckTextWindow final : public CheckTextWindow {
 public:
  static constexpr const char* title = "Tavrin Test Window";
  static constexpr const char* identifier = "checkTextWindow";

  // `bundleIdentifier` is this application's.
  explicit OwnCheckTextWindow(std::string bundleIdentifier);
  ~OwnCheckTextWindow() override;
  OwnCheckTextWindow(const OwnCheckTextWindow&) = delete;
  OwnCheckTextWindow& operator=(const OwnCheckTextWindow&) = delete;

  platform::RunningApplication application() const override;
  std::string text() const override;

 private:
  std::string bundleIdentifier_;
  std::shared_ptr<platform::TextView> field_;
  std::unique_ptr<platform::Window> window_;
};

}  // namespace tavrin
