// SettingsPageBuilder: the builders every settings page is made of, so all
// pages share one look: a page (tab item, scroll view, page stack, heading),
// groups (grey title, optional intro, rounded box with a column of rows),
// card rows (title, note, optional control), note rows, page notes, plain
// rows with a hairline between rows, input boxes and settings buttons. The
// buttons are registered in the registry under their identifier. Pages made
// without a tab name get a sidebar button through `onSidebarPage`. Main
// thread only; the builder lives as long as one window build.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/tab_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_object.h"
#include "settings/settings_registry.h"
#include "ui_kit/buttons.h"
#include "ui_kit/settings_box.h"

namespace tavrin {

enum class RowSeparator { none, hairline };

class SettingsPageBuilder {
 public:
  // Page stack metrics.
  static constexpr double kPageSpacing = 10;
  static constexpr double kInsetTop = 24;
  static constexpr double kInsetSide = 16;
  static constexpr double kInsetBottom = 24;
  static constexpr double kPinnedWidthLoss = 32;
  static constexpr double kFirstGroupGap = 14;
  static constexpr double kGroupGap = 24;
  static constexpr double kIntroGap = 6;
  static constexpr double kBoxGap = 8;

  SettingsPageBuilder(SettingsRegistry& registry, platform::ActionTarget* target, platform::TabView& tabs,
                      std::function<void(const std::string& title)> onSidebarPage);

  // A page: with no tab name it gets a sidebar button first; the tab item's
  // identifier and label are the tab name or the title.
  std::shared_ptr<SettingsStackView> page(const std::string& title, const std::optional<std::string>& tab = {});
  std::shared_ptr<platform::StackView> settingsGroup(const std::optional<std::string>& title,
                                                     SettingsStackView& page,
                                                     std::shared_ptr<platform::View> intro = nullptr);
  void card(const std::string& title, const std::string& note, std::shared_ptr<platform::View> control,
            platform::StackView& group);
  std::shared_ptr<platform::TextField> noteRow(const std::string& text, platform::StackView& group);
  std::shared_ptr<platform::TextField> note(const std::string& text, SettingsStackView& page);
  void pin(std::shared_ptr<platform::View> view, platform::StackView& stack);
  std::shared_ptr<VantleButton> button(const std::string& id, const std::string& title, const std::string& action);
  static std::shared_ptr<platform::View> plainRow(std::shared_ptr<platform::View> view, RowSeparator separator);
  std::shared_ptr<SettingsBox> inputBox(std::shared_ptr<platform::TextField> field);

  // Adds a row to a group at the group's width, with a hairline unless it is the first row.
  void addRow(std::shared_ptr<platform::View> view, platform::StackView& group);

  platform::ActionTarget* target() const { return target_; }
  SettingsRegistry& registry() const { return registry_; }

 private:
  void place(std::shared_ptr<platform::View> element, SettingsStackView& page, double gap);

  SettingsRegistry& registry_;
  platform::ActionTarget* target_;
  platform::TabView& tabs_;
  std::function<void(const std::string&)> onSidebarPage_;
};

}  // namespace tavrin
