/*
 * Lays a menu out as one borderless panel of rows, with at most one submenu panel beside it, and
 * drives both by pointer and by keyboard. Opening measures the items that are not hidden, builds a
 * row for each and hands the rows callbacks that lead back to finish, openSubmenu or closeSubmenu.
 * finish takes everything down and then reports the outcome; close takes everything down and
 * reports nothing. main_ and sub_ hold raw pointers to rows that the panels own, so they are
 * emptied before a panel goes. A panel closed by finish or closeSubmenu is destroyed later through
 * the run loop, since one of its own rows may still be running.
 */
#include "platform/x11/x_pop_up_menu.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/run_loop.h"

#include "platform/ui/graphics.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_layout.h"

namespace tavrin::platform::x11 {

namespace {

constexpr double kPadding = 4;
// The check mark is drawn in a box from 6 to 22, so text starting at 22 lines up whether or not an
// item is on.
constexpr double kTextInset = 22;

// A styled title laid out with its own lines (a status header's hint under its headline).
TextLayout styledLayout(const MenuItem& item) {
  TextLayout layout(*item.attributedTitle());
  layout.setWraps(true);
  return layout;
}

// The text of an item: its styled title's when it has one.
std::string plainTitle(const MenuItem& item) {
  return item.attributedTitle() ? item.attributedTitle()->string() : item.title();
}

// Used for measuring the panel and again for placing the rows, so both passes must get the same
// answer. A styled title 31.2 high gives 32 + 8 = 40; one 12 high gives 20 and is raised to
// kRowHeight, 22.
double rowHeight(const MenuItem& item) {
  if (item.isSeparatorItem()) return XPopUpMenu::kSeparatorHeight;
  if (!item.attributedTitle()) return XPopUpMenu::kRowHeight;
  return std::max(XPopUpMenu::kRowHeight, std::ceil(styledLayout(item).size().height) + 8);
}

// A title that shows a current value ("Microphone<tab>USB Mic", the value at
// a right tab stop): drawn as two texts, the value flush right in the row,
// so a long one never runs into its title and keeps its place when the row
// is highlighted.
struct ValueTitle {
  std::string title;
  std::string value;
  double stop = 0;  // where the value ends at the least, from the text's start
};

// Only a styled title is split, and only at its first tab: any later tab stays in the value. A
// plain title with a tab in it is drawn as it is.
std::optional<ValueTitle> valueTitleOf(const MenuItem& item) {
  if (!item.attributedTitle()) return std::nullopt;
  const std::string text = item.attributedTitle()->string();
  const std::size_t tab = text.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  ValueTitle v{text.substr(0, tab), text.substr(tab + 1)};
  // The first run that has tab stops decides, by its first stop. With none, stop stays 0 and the
  // widths of the two texts alone set the row's width.
  for (const TextRun& run : item.attributedTitle()->runs()) {
    if (!run.attributes.tabStops.empty()) {
      v.stop = run.attributes.tabStops.front().location;
      break;
    }
  }
  return v;
}

// The room between a title and its value.
constexpr double kValueGap = 24;

// The last 24 is the margin that draw leaves to the right of a value. With a title of 80, a value
// of 60 and a stop at 200, the text takes max(200, 80 + 24 + 60) = 200 and the row 200 + 22 + 24 =
// 246.
double rowWidth(const MenuItem& item, const Font& font) {
  double text = 0;
  if (const auto v = valueTitleOf(item)) {
    text = std::max(v->stop, TextLayout(v->title, font).size().width + kValueGap + TextLayout(v->value, font).size().width);
  } else {
    text = item.attributedTitle() ? styledLayout(item).size().width : TextLayout(item.title(), font).size().width;
  }
  return std::ceil(text) + kTextInset + 24;
}

// One item's row: highlighted while the pointer is over it, chosen on
// release; a row with a submenu opens it when the pointer comes or presses.
class MenuRowView : public View {
 public:
  // Either callback may be empty: a row that opens a submenu has no choose, a row inside a submenu
  // has no hovered. The item is held by reference, so the menu has to outlive the row's use.
  MenuRowView(const Rect& frame, MenuItem& item, std::function<void()> choose, std::function<void()> hovered)
      : View(frame), item_(item), choose_(std::move(choose)), hovered_(std::move(hovered)) {}

  void mouseEntered(const MouseEvent&) override {
    setHot(true);
    if (hovered_) hovered_();
  }
  void mouseExited(const MouseEvent&) override { setHot(false); }
  void mouseDown(const MouseEvent&) override {
    setHot(true);
    if (hovered_) hovered_();
  }
  void mouseUp(const MouseEvent& event) override {
    // The press may have begun on another row: what counts is where the button is let go, compared
    // in window coordinates. A release outside this row chooses nothing here.
    Rect mine = convertRectTo(bounds(), nullptr);
    if (mine.contains(event.locationInWindow) && usable() && choose_) choose_();
  }

  // The keyboard's way to the same row.
  bool usable() const { return item_.isEnabled() && !item_.isSeparatorItem(); }
  bool opensSubmenu() const { return item_.hasSubmenu(); }
  void setHot(bool hot) {
    if (hot_ == hot) return;
    hot_ = hot;
    setNeedsDisplay();
  }
  void hover() {
    if (hovered_) hovered_();
  }
  void choose() {
    if (usable() && choose_) choose_();
  }
  void draw(GraphicsContext& context) override {
    Rect b = bounds();
    if (item_.isSeparatorItem()) {
      context.fillRect(Rect(b.minX() + 8, std::round(b.midY()), b.width() - 16, 1), ControlPalette::separator());
      return;
    }
    if (hot_ && usable()) context.fill(Path::roundedRect(b.insetBy(4, 0), 4), ControlPalette::accent());
    // A disabled item stays dim even when hot_ is set, and gets no highlight behind it, so white
    // text is drawn only on the accent colour.
    Color color = !usable() ? ControlPalette::tertiaryLabel() : hot_ ? Color::white() : ControlPalette::label();
    Font font = item_.menu() ? item_.menu()->font : Font::system(Font::kSystemSize + 1);
    if (item_.state() == ControlState::on) {
      TextLayout("✓", font, color).draw(context, Rect(b.minX() + 6, b.minY(), 16, b.height()));
    }
    if (const auto v = valueTitleOf(item_)) {
      TextLayout title(v->title, font, color);
      // The value is quieter than its title until the row is highlighted or disabled; then both
      // share one colour, as the secondary tone is meant for the plain background.
      TextLayout value(v->value, font, !usable() || hot_ ? color : ControlPalette::secondaryLabel());
      const Size t = title.size(), w = value.size();
      title.draw(context, Rect(b.minX() + kTextInset, b.minY() + std::round((b.height() - t.height) / 2), t.width,
                               t.height));
      value.draw(context, Rect(b.maxX() - 24 - w.width, b.minY() + std::round((b.height() - w.height) / 2), w.width,
                               w.height));
    } else if (item_.attributedTitle() && !hot_ && usable()) {
      // A styled title keeps its colours (the status dot's tone) and its lines.
      TextLayout styled = styledLayout(item_);
      Size size = styled.size();
      styled.draw(context, Rect(b.minX() + kTextInset, b.minY() + std::round((b.height() - size.height) / 2),
                                size.width, size.height));
    } else {
      // Reached by plain titles, and by styled ones that are highlighted or disabled: those give
      // up their own colours for the row's single colour, but still wrap so that several lines fit
      // the height measured for them.
      TextLayout title(plainTitle(item_), font, color);
      if (item_.attributedTitle()) title.setWraps(true);
      Size size = title.size();
      title.draw(context, Rect(b.minX() + kTextInset, b.minY() + std::round((b.height() - size.height) / 2),
                               size.width, size.height));
    }
    if (item_.hasSubmenu()) TextLayout("›", font, color).draw(context, Rect(b.maxX() - 18, b.minY(), 12, b.height()));
  }

 private:
  MenuItem& item_;
  std::function<void()> choose_;
  std::function<void()> hovered_;
  bool hot_ = false;
};


}  // namespace

XPopUpMenu::XPopUpMenu(XWindowServer& server) : server_(server) {
  server_.setPopUpMenuPresenter([this](PopUpButton& button) { openFor(button); });
}

XPopUpMenu::~XPopUpMenu() {
  // Both presenters capture this object, so they are withdrawn before anything else is taken down.
  // The one on Menu is shared by the whole application and is cleared only if this object set it.
  server_.setPopUpMenuPresenter(nullptr);
  if (presentsPopUps_) Menu::setPopUpPresenter(nullptr);
  close();
}

void XPopUpMenu::presentPopUps() {
  presentsPopUps_ = true;
  // The callback holds the menu strongly, so it can still act after the popup is gone. finish and
  // close both drop the callback, which lets that reference go.
  Menu::setPopUpPresenter([this](Menu& menu, Point at) {
    auto held = menu.weak_from_this().lock();
    if (!held) return;  // only a shared menu outlives its own pop-up
    open(menu, at, [held](std::optional<std::size_t> index) {
      if (index) held->performActionForItemAt(*index);
    });
  });
}

void XPopUpMenu::open(Menu& menu, Point topLeft, Chosen chosen, Opening opening) {
  // Only one menu is open at a time. The earlier one ends without its callback hearing anything,
  // unlike a dismissal by the user, which reports an empty index.
  close();
  if (opening == Opening::menu) {
    // The menu gets its opening call before its items are counted and measured, so changes it
    // makes to them then are in the layout. Only this kind of opening is retained in menu_ and
    // closed again at the end.
    menu.open();
    menu_ = menu.shared_from_this();
  }
  chosen_ = std::move(chosen);
  std::vector<std::size_t> shown;
  double height = 2 * kPadding, width = std::max(menu.minimumWidth, 120.0);
  // A pull-down's first item is its title, not a choice.
  for (std::size_t i = opening == Opening::pullDown ? 1 : 0; i < menu.numberOfItems(); ++i) {
    MenuItem& item = *menu.itemAt(i);
    if (item.isHidden()) continue;
    // Indices are those of the menu, not of the visible rows. With item 1 of three hidden, the
    // rows carry 0 and 2, and picking the second row reports 2.
    shown.push_back(i);
    height += rowHeight(item);
    width = std::max(width, rowWidth(item, menu.font));
  }
  width = std::ceil(width);
  // Global y runs up, so the origin lies a full height below the requested top edge. Two plain
  // rows and a separator need 2 * 4 + 22 + 22 + 9 = 61.
  Rect frame(topLeft.x, topLeft.y - height, width, height);
  if (auto screen = Screen::screenFor(frame)) {
    const Rect& v = screen->visibleFrame;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A menu larger than the visible area therefore starts at its left or bottom edge.
    frame.origin.x = std::clamp(frame.minX(), v.minX(), std::max(v.minX(), v.maxX() - width));
    frame.origin.y = std::clamp(frame.minY(), v.minY(), std::max(v.minY(), v.maxY() - height));
  }
  window_ = std::make_unique<Panel>(frame, WindowStyle::borderless | WindowStyle::nonactivatingPanel);
  window_->setLevel(WindowLevel::popUpMenu);
  window_->setIdentifier("menu");
  if (menu.appearance) window_->setAppearance(menu.appearance);
  View& content = *window_->contentView();
  content.layer().backgroundColor = ControlPalette::controlBackground();
  content.layer().borderColor = ControlPalette::separator();
  content.layer().borderWidth = 1;
  // Rows are stacked downwards from the top padding. In a panel 61 high, rows of 22, 9 and 22
  // start at y = 35, 26 and 4, which leaves the bottom padding of 4.
  double top = height - kPadding;
  for (std::size_t index : shown) {
    MenuItem& item = *menu.itemAt(index);
    const double h = rowHeight(item);
    const Rect rowFrame(0, top - h, width, h);
    std::function<void()> choose = [this, index] { finish(index); };
    // Reaching a row without a submenu closes the one a neighbouring row had opened.
    std::function<void()> hovered = [this] { closeSubmenu(); };
    if (item.hasSubmenu()) {
      choose = nullptr;
      hovered = [this, &item, rowFrame] { openSubmenu(item, rowFrame); };
    }
    auto row = std::make_shared<MenuRowView>(rowFrame, item, std::move(choose), std::move(hovered));
    row->setIdentifier("menu-item-" + std::to_string(index));
    content.addSubview(row);
    main_.rows.push_back(row.get());
    top -= h;
  }
  server_.dismissOnPressOutside(*window_, [this] { finish(std::nullopt); });
  // The keyboard is held by this window, the submenu's included.
  server_.setKeyHandler(*window_, [this](const KeyStroke& key) { return handleKey(key); });
  window_->orderFront();
}

// The submenu of a row opens beside it; its choice acts through the submenu
// and closes the whole menu.
void XPopUpMenu::openSubmenu(MenuItem& item, const Rect& row) {
  const MenuPtr sub = item.submenu();
  if (!sub || !window_ || !item.isEnabled()) return;
  // Entering or pressing the same row again must not rebuild its submenu, which would lose the
  // highlighted row.
  if (submenuOf_ == &item && subWindow_ && subWindow_->isVisible()) return;
  closeSubmenu();
  // The submenu may change its items here, so this comes before they are counted and measured.
  if (sub->onNeedsUpdate) sub->onNeedsUpdate(*sub);
  double height = 2 * kPadding, width = std::max(sub->minimumWidth, 120.0);
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < sub->numberOfItems(); ++i) {
    MenuItem& entry = *sub->itemAt(i);
    if (entry.isHidden()) continue;
    shown.push_back(i);
    height += rowHeight(entry);
    width = std::max(width, rowWidth(entry, sub->font));
  }
  width = std::ceil(width);
  const Rect& parent = window_->frame();
  // The submenu overlaps its parent by 2 and its top lies one padding above the row's top, so its
  // first entry lines up with the row.
  Rect frame(parent.maxX() - 2, parent.minY() + row.maxY() + kPadding - height, width, height);
  if (auto screen = Screen::screenFor(frame)) {
    const Rect& v = screen->visibleFrame;
    // Without room on the right it flips to the parent's left side, with the same overlap of 2.
    if (frame.maxX() > v.maxX()) frame.origin.x = parent.minX() - width + 2;
    frame.origin.y = std::clamp(frame.minY(), v.minY(), std::max(v.minY(), v.maxY() - height));
  }
  subWindow_ = std::make_unique<Panel>(frame, WindowStyle::borderless | WindowStyle::nonactivatingPanel);
  subWindow_->setLevel(WindowLevel::popUpMenu);
  subWindow_->setIdentifier("submenu");
  if (sub->appearance) subWindow_->setAppearance(sub->appearance);
  View& content = *subWindow_->contentView();
  content.layer().backgroundColor = ControlPalette::controlBackground();
  content.layer().borderColor = ControlPalette::separator();
  content.layer().borderWidth = 1;
  double top = height - kPadding;
  std::weak_ptr<Menu> alive = sub;
  for (std::size_t index : shown) {
    MenuItem& entry = *sub->itemAt(index);
    const double h = rowHeight(entry);
    auto pick = [this, alive, index] {
      // The submenu is locked before finish, which drops subMenu_ and may release the parent menu
      // too. The opener's callback hears an empty index, because the choice is performed on the
      // submenu itself.
      auto held = alive.lock();
      finish(std::nullopt);
      if (held) held->performActionForItemAt(index);
    };
    auto row = std::make_shared<MenuRowView>(Rect(0, top - h, width, h), entry, pick, nullptr);
    row->setIdentifier("submenu-item-" + std::to_string(index));
    content.addSubview(row);
    sub_.rows.push_back(row.get());
    top -= h;
  }
  submenuOf_ = &item;
  subMenu_ = sub;
  subWindow_->orderFront();
}

// Also hands the keyboard back to the main list: main_.hot is untouched, so Left or Escape returns
// to the row the submenu belongs to. Calling it with no submenu open is harmless.
void XPopUpMenu::closeSubmenu() {
  submenuOf_ = nullptr;
  subMenu_.reset();
  sub_ = {};
  inSubmenu_ = false;
  if (!subWindow_) return;
  subWindow_->orderOut();
  // The panel moves into a shared pointer so that the queued lambda can be copied. That lambda
  // holds the last reference once this function returns, keeping a row whose callback led here
  // alive until the loop runs it.
  std::shared_ptr<Panel> closing(std::move(subWindow_));
  RunLoop::main().async([closing] {});
}

void XPopUpMenu::openFor(PopUpButton& button) {
  Rect r = button.convertRectTo(button.bounds(), nullptr);
  const Rect& w = button.window()->frame();
  std::weak_ptr<View> alive = button.weak_from_this();
  // With y running up, the button's minY is its lower edge, and the menu's top-left corner goes
  // there. The button is held weakly because it may disappear while its menu is open; the choice
  // is then dropped.
  open(*button.menu(), Point{w.minX() + r.minX(), w.minY() + r.minY()}, [alive](std::optional<std::size_t> index) {
    auto view = alive.lock();
    if (view && index) static_cast<PopUpButton*>(view.get())->chooseItemAt(*index);
  }, button.pullsDown() ? Opening::pullDown : Opening::choices);
}

void XPopUpMenu::openAtRootPixel(Menu& menu, int x, int y) {
  std::weak_ptr<Menu> alive = menu.weak_from_this();
  open(menu, server_.layout().toGlobal(x, y), [alive](std::optional<std::size_t> index) {
    auto m = alive.lock();
    if (m && index) m->performActionForItemAt(*index);
  });
}

void XPopUpMenu::finish(std::optional<std::size_t> index) {
  // Taken out first and called last: the callback may open another menu, which replaces chosen_
  // and window_. A second finish finds both empty and does nothing.
  Chosen chosen = std::move(chosen_);
  chosen_ = nullptr;
  closeSubmenu();
  main_ = {};
  // The row that chose lives in the window: the window goes after this event.
  if (window_) {
    server_.setKeyHandler(*window_, nullptr);
    window_->orderOut();
    std::shared_ptr<Panel> closing(std::move(window_));
    RunLoop::main().async([closing] {});
  }
  // The menu shown may be the last reference to it: its owner can replace it
  // while it is open, and the chosen item must still act.
  std::shared_ptr<Menu> shown = std::exchange(menu_, nullptr);
  if (shown) shown->close();
  if (chosen) chosen(index);
}

void XPopUpMenu::close() {
  closeSubmenu();
  main_ = {};
  if (window_) {
    server_.setKeyHandler(*window_, nullptr);
    window_->orderOut();
    window_.reset();
  }
  if (menu_) {
    menu_->close();
    menu_.reset();
  }
  chosen_ = nullptr;
}

// Up and Down walk the open list's usable rows (round), Right and Return go
// into a row's submenu, Left and Escape come back out, Return chooses. Escape
// on the menu itself is left to the window: it closes the menu.
bool XPopUpMenu::handleKey(const KeyStroke& key) {
  if (!window_) return false;
  // The reference picks the list the arrow keys act on. A submenu opened by the pointer does not
  // take the keys until it is entered with Right, Return or Space.
  Level& level = inSubmenu_ ? sub_ : main_;
  switch (key.name) {
    case KeyName::down: moveHot(level, 1); return true;
    case KeyName::up: moveHot(level, -1); return true;
    case KeyName::right:
      if (!inSubmenu_) enterSubmenu();
      return true;
    case KeyName::left:
      if (inSubmenu_) closeSubmenu();
      return true;
    case KeyName::escape:
      if (!inSubmenu_) return false;
      closeSubmenu();
      return true;
    case KeyName::enter:
    case KeyName::space: activateHot(); return true;
    default: return false;
  }
}

// Moves the keyboard highlight to the next usable row in the direction of step, passing over
// separators and disabled items. Pointer movement does not change level.hot, so the keys go on
// from their own last row, and highlights left by the pointer are cleared.
void XPopUpMenu::moveHot(Level& level, int step) {
  const auto count = static_cast<long>(level.rows.size());
  if (count == 0) return;
  // With no row chosen yet, Down starts before the first row and Up after the last: among 4 rows
  // they try 0 and 3 first.
  long at = level.hot ? static_cast<long>(*level.hot) : (step > 0 ? -1 : count);
  for (long tried = 0; tried < count; ++tried) {
    // The remainder of a negative number is negative in C++, hence the added count: from row 0 of
    // 4, Up gives (-1 + 4) % 4 = 3. After count tries the loop ends, so a list without usable rows
    // leaves the highlight alone.
    at = ((at + step) % count + count) % count;
    auto* row = static_cast<MenuRowView*>(level.rows[static_cast<std::size_t>(at)]);
    if (!row->usable()) continue;
    for (View* other : level.rows) static_cast<MenuRowView*>(other)->setHot(false);
    row->setHot(true);
    level.hot = static_cast<std::size_t>(at);
    return;
  }
}

void XPopUpMenu::enterSubmenu() {
  if (!main_.hot) return;
  auto* row = static_cast<MenuRowView*>(main_.rows[*main_.hot]);
  if (!row->usable() || !row->opensSubmenu()) return;
  // Goes through the row's pointer callback, so the keyboard opens a submenu the same way as
  // hovering, and one already open for this row is kept. If no panel results, the keys stay in the
  // main list.
  row->hover();
  if (!subWindow_) return;
  inSubmenu_ = true;
  moveHot(sub_, 1);
}

void XPopUpMenu::activateHot() {
  Level& level = inSubmenu_ ? sub_ : main_;
  if (!level.hot) return;
  auto* row = static_cast<MenuRowView*>(level.rows[*level.hot]);
  // A row with a submenu has no choose callback, so Return and Space enter the submenu instead.
  if (!inSubmenu_ && row->opensSubmenu()) return enterSubmenu();
  row->choose();
}

}  // namespace tavrin::platform::x11
