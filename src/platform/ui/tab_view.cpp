/*
 * Keeps an ordered list of tab items and shows the view of the selected one across its whole area.
 * Selecting by index or identifier, and the automatic choice after an insertion or removal, go
 * through selectTabViewItem, which consults the hooks and swaps the views. Items point back to
 * their tab view, so that setView can replace a view on display.
 */
#include "platform/ui/tab_view.h"

#include <algorithm>

namespace tavrin::platform {

void TabViewItem::setView(std::shared_ptr<View> v) {
  bool shown = tabView_ && tabView_->selectedTabViewItem() == this;
  if (shown && view_) view_->removeFromSuperview();
  view_ = std::move(v);
  if (shown) tabView_->showView(*this);
}

TabView::~TabView() {
  // Items are shared and may outlive the tab view; a stale pointer would break a later setView.
  for (auto& item : items_) item->tabView_ = nullptr;
}

void TabView::addTabViewItem(TabViewItemPtr item) { insertTabViewItem(std::move(item), items_.size()); }

void TabView::insertTabViewItem(TabViewItemPtr item, std::size_t index) {
  if (!item) return;
  item->tabView_ = this;
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + std::ptrdiff_t(index), item);
  // shouldSelect may refuse, which leaves nothing selected; the next insertion then tries again.
  if (!selected_) selectTabViewItem(item.get());
}

void TabView::removeTabViewItem(const TabViewItem* item) {
  int i = indexOfTabViewItem(item);
  if (i < 0) return;
  // Keeps the item alive through the erase, even if the list held the last reference.
  TabViewItemPtr keep = items_[std::size_t(i)];
  if (selected_ == item) {
    if (keep->view()) keep->view()->removeFromSuperview();
    selected_ = nullptr;
  }
  keep->tabView_ = nullptr;
  items_.erase(items_.begin() + i);
  // Falls back to the first item: removing a selected B from A, B, C selects A.
  if (!selected_ && !items_.empty()) selectTabViewItem(items_.front().get());
}

TabViewItem* TabView::tabViewItemAt(std::size_t index) const {
  return index < items_.size() ? items_[index].get() : nullptr;
}

int TabView::indexOfTabViewItem(const TabViewItem* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return int(i);
  }
  return -1;
}

int TabView::indexOfTabViewItemWithIdentifier(const std::string& identifier) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->identifier() == identifier) return int(i);
  }
  return -1;
}

// Also resets the frame and resizing of a view that is already attached, without adding it again.
void TabView::showView(TabViewItem& item) {
  if (!item.view()) return;
  auto v = item.view();
  v->setTranslatesAutoresizingMaskIntoConstraints(true);
  v->setFrame(Rect(0, 0, frame().width(), frame().height()));
  v->setAutoresizingMask(Autoresizing::width | Autoresizing::height);
  if (v->superview() != this) addSubview(v);
}

void TabView::selectTabViewItem(const TabViewItem* item) {
  int i = indexOfTabViewItem(item);
  if (i < 0) return;
  TabViewItem& next = *items_[std::size_t(i)];
  // Selecting the current item again calls no hooks.
  if (selected_ == &next) return;
  if (shouldSelect && !shouldSelect(next)) return;
  if (willSelect) willSelect(next);
  // Must run before selected_ changes, while it still leads to the old view.
  if (selected_ && selected_->view()) selected_->view()->removeFromSuperview();
  selected_ = &next;
  showView(next);
  setNeedsLayout();
  if (didSelect) didSelect(next);
}

void TabView::selectTabViewItemAt(std::size_t index) { selectTabViewItem(tabViewItemAt(index)); }

bool TabView::selectTabViewItemWithIdentifier(const std::string& identifier) {
  int i = indexOfTabViewItemWithIdentifier(identifier);
  if (i < 0) return false;
  selectTabViewItemAt(std::size_t(i));
  return true;
}

}  // namespace tavrin::platform
