// StatusPresenter: the controller's menu-bar presence. It creates the status
// item, renders the status line into its button (brand mark, tooltip,
// accessibility label), turns each status menu plan into the platform's menu
// (header runs, value titles, the microphone submenu filled when it opens),
// opens that menu on a right click and runs the History alert. Menu items and
// the button send their actions by name to the controller.
// Setting "TAVRIN_STATUS_FILE" in the environment makes every render write
// the item's tooltip to that file, so a running instance can be watched.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/status_menu.h"
#include "platform/ui/color.h"
#include "platform/ui/menu.h"
#include "platform/ui/status_item.h"
#include "platform/ui/text_layout.h"

namespace tavrin {

class Dictation;

// One modal alert as the controller asks for it.
struct AlertRequest {
  std::string message;
  std::string informativeText;
  std::vector<std::string> buttons;
  std::optional<std::string> accessoryText;  // monospaced, read-only, 500 x 280
};

class StatusPresenter {
 public:
  explicit StatusPresenter(Dictation& controller);
  ~StatusPresenter();

  // Launch: a variable-length item whose button sends the click action and
  // shows the status rendered so far.
  void createStatusItem();
  bool hasStatusItem() const { return item_ != nullptr; }
  platform::StatusItem* statusItem() const { return item_.get(); }
  void renderStatusItem();
  void rebuildStatusMenu();

  const std::string& toolTip() const { return toolTip_; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }

  // The plan of the last refresh and the menu made from it.
  const StatusMenuPlan& statusMenu() const { return plan_; }
  const platform::MenuPtr& platformMenu() const { return menu_; }
  const platform::MenuPtr& platformMicrophoneMenu() const { return microphoneMenu_; }
  const std::vector<MenuRow>& microphoneMenu() const;

  // A menu is about to open ("status" or "microphone").
  void menuNeedsUpdate(const std::string& menu);
  // Opens the status menu on the item for one click, then detaches it.
  void openStatusMenu();
  int menuOpenCount() const { return menuOpens_; }

  // Runs an alert; answers the index of the chosen button. Tests may replace it.
  using AlertRunner = std::function<int(const AlertRequest&)>;
  void setAlertRunner(AlertRunner runner) { alertRunner_ = std::move(runner); }
  int runAlert(const AlertRequest& request);
  const std::optional<AlertRequest>& lastAlert() const { return lastAlert_; }

  // The target that hands menu and button actions to the controller.
  platform::ActionTarget& target();

  // The header's three runs and a value title, as the menu shows them.
  static platform::AttributedText headerTitle(const MenuHeader& header);
  static platform::AttributedText valueTitle(const std::string& title, const std::string& value);
  static platform::Color toneColor(StatusTone tone);

 private:
  // The item's button shows the rendered tooltip and word (no item: nothing).
  void renderItem();
  class Target;

  platform::MenuPtr makeMenu(const std::vector<MenuRow>& rows);
  platform::MenuItemPtr makeItem(const MenuRow& row);
  void fillMicrophoneMenu();
  void writeStatusFile() const;
  static int nativeAlert(const AlertRequest& request);

  Dictation& controller_;
  std::unique_ptr<Target> target_;
  std::shared_ptr<platform::StatusItem> item_;
  std::string toolTip_;
  std::string accessibilityLabel_;
  StatusMenuPlan plan_;
  platform::MenuPtr menu_;
  platform::MenuPtr microphoneMenu_;
  int menuOpens_ = 0;
  AlertRunner alertRunner_;
  std::optional<AlertRequest> lastAlert_;
};

}  // namespace tavrin
