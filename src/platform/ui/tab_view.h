// TabView and TabViewItem: a stack of pages of which one shows. The shown
// item's view fills the tab view (frame-set, resizing with it); the others
// are not in the tree. Tabs are not drawn (the application draws its own).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace tavrin::platform {

class TabView;

class TabViewItem : public UIObject {
 public:
  explicit TabViewItem(std::string identifier = "") : identifier_(std::move(identifier)) {}
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  const std::string& label() const { return label_; }
  void setLabel(std::string l) { label_ = std::move(l); }
  const std::shared_ptr<View>& view() const { return view_; }
  void setView(std::shared_ptr<View> v);
  TabView* tabView() const { return tabView_; }
  std::string toolTip;

 private:
  friend class TabView;
  std::string identifier_;
  std::string label_;
  std::shared_ptr<View> view_;
  TabView* tabView_ = nullptr;
};

using TabViewItemPtr = std::shared_ptr<TabViewItem>;

enum class TabViewType { topTabsBezelBorder, noTabsBezelBorder, noTabsLineBorder, noTabsNoBorder };

class TabView : public View {
 public:
  TabView() = default;
  ~TabView() override;

  TabViewType tabViewType = TabViewType::noTabsNoBorder;
  bool drawsBackground = false;

  const std::vector<TabViewItemPtr>& tabViewItems() const { return items_; }
  std::size_t numberOfTabViewItems() const { return items_.size(); }
  void addTabViewItem(TabViewItemPtr item);
  void insertTabViewItem(TabViewItemPtr item, std::size_t index);
  void removeTabViewItem(const TabViewItem* item);
  TabViewItem* tabViewItemAt(std::size_t index) const;
  int indexOfTabViewItem(const TabViewItem* item) const;
  int indexOfTabViewItemWithIdentifier(const std::string& identifier) const;

  void selectTabViewItem(const TabViewItem* item);
  void selectTabViewItemAt(std::size_t index);
  bool selectTabViewItemWithIdentifier(const std::string& identifier);
  TabViewItem* selectedTabViewItem() const { return selected_; }

  std::function<bool(TabViewItem&)> shouldSelect;
  std::function<void(TabViewItem&)> willSelect;
  std::function<void(TabViewItem&)> didSelect;

  // The item's view, framed to fill the tab view.
  void showView(TabViewItem& item);

 private:
  std::vector<TabViewItemPtr> items_;
  TabViewItem* selected_ = nullptr;
};

}  // namespace tavrin::platform
