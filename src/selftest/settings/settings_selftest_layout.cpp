/*
 * Measures the pages of the built settings window and reports whether their controls lie where a
 * user can see, read and reach them. Top padding is measured first at the current size; then sweep
 * goes through the pages at that size and at the minimum size. Frames are compared only after a
 * forced layout and after conversion into one shared coordinate system, either the page's stack or
 * its clip view. The checks change the window's size, selected page and scroll positions, so the
 * runner puts the frame back and returns to the first page.
 */
#include "selftest/settings/settings_selftest_layout.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/settings/settings_selftest_context.h"
#include "platform/ui/control.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "settings/settings_window.h"

namespace tavrin {
namespace {

// The accepted range for the first view's upper edge, both ends included. Vertical values grow
// downwards in these checks, so maxY is a view's lower edge.
constexpr double kTopMin = 18;
constexpr double kTopMax = 26;
constexpr double kSideMargin = 14;
constexpr double kBottomMargin = 23;
// Lets the last view stick out of the visible area by up to one point at its upper or lower edge.
constexpr double kScrollTolerance = 1;

// Borrowed pointers into one page. They own nothing and hold only while the window keeps that
// page's views.
struct Page {
  platform::TabViewItem* item = nullptr;
  platform::ScrollView* scroll = nullptr;
  platform::StackView* stack = nullptr;
};

// A page whose view is no scroll view, or whose document is no stack, leaves stack null and fails
// here, as does an empty stack. The callers rely on this when they take front() or back()
// untested.
Page pageAt(SettingsSelfTestContext& context, platform::TabView& tabs, std::size_t index) {
  Page page;
  page.item = tabs.tabViewItemAt(index);
  page.scroll = dynamic_cast<platform::ScrollView*>(page.item->view().get());
  if (page.scroll) page.stack = dynamic_cast<platform::StackView*>(page.scroll->documentView());
  if (!page.stack || page.stack->arrangedSubviews().empty()) {
    context.fail("page " + page.item->label() + " has no scrolling stack of controls");
  }
  return page;
}

std::string rectText(const platform::Rect& rect) {
  std::ostringstream text;
  text << "(" << rect.minX() << ", " << rect.minY() << ", " << rect.width() << ", " << rect.height() << ")";
  return text.str();
}

// Frames are current only after a layout pass, so this has to follow each change of page or size
// and come before measuring.
void layOut(SettingsWindow& window) {
  window.window()->contentView()->layoutSubtreeIfNeeded();
}

// The page is chosen by code, so the navigation is synced separately to show the same choice, and
// the layout comes last.
void selectPage(SettingsWindow& window, std::size_t index) {
  window.tabs()->selectTabViewItemAt(index);
  window.syncSettingsNavigation();
  layOut(window);
}

// Hidden views are skipped; each visible one lies inside the stack's own bounds with the margins.
bool controlsFit(const platform::StackView& stack) {
  const platform::Rect bounds = stack.bounds();
  for (const auto& view : stack.arrangedSubviews()) {
    if (view->isHidden()) continue;
    const platform::Rect frame = view->convertRectTo(view->bounds(), &stack);
    // In a stack 600 wide and 900 high, a view must lie between x 14 and 586 and end at 877 or
    // above. The upper edge is not tested here.
    if (frame.minX() < kSideMargin || frame.maxX() > bounds.width() - kSideMargin ||
        frame.maxY() > bounds.height() - kBottomMargin) {
      return false;
    }
  }
  return true;
}

// The visible views that show something (no container), in the stack's coordinates.
void collectLeaves(const platform::View& view, const platform::StackView& stack, std::vector<const platform::View*>& out) {
  if (view.isHidden()) return;
  // A control counts as one leaf even when it has subviews, so its inner parts are not compared
  // with each other. Other views with children are only walked through.
  if (view.subviews().empty() || dynamic_cast<const platform::Control*>(&view)) {
    const platform::Rect frame = view.convertRectTo(view.bounds(), &stack);
    // A view without area covers nothing and is dropped.
    if (frame.width() > 0 && frame.height() > 0) out.push_back(&view);
    return;
  }
  for (const auto& child : view.subviews()) collectLeaves(*child, stack, out);
}

// No text sits on another text or control: a label that runs under a button
// fits the margins but cannot be read.
std::string textOverlap(const platform::StackView& stack) {
  std::vector<const platform::View*> leaves;
  for (const auto& view : stack.arrangedSubviews()) collectLeaves(*view, stack, leaves);
  for (const auto* text : leaves) {
    const auto* field = dynamic_cast<const platform::TextField*>(text);
    // Only text fields with text are tested as the covered side, but they are compared with every
    // leaf, including other text fields.
    if (!field || field->stringValue().empty()) continue;
    const platform::Rect a = text->convertRectTo(text->bounds(), &stack);
    for (const auto* other : leaves) {
      if (other == text || other->isDescendantOf(text) || text->isDescendantOf(other)) continue;
      const platform::Rect overlap = a.intersection(other->convertRectTo(other->bounds(), &stack));
      // Both directions must exceed one point: a shared strip 40 wide and 0.5 high is tolerated.
      // The first real overlap is returned as a message, and an empty string means none.
      if (overlap.width() > 1 && overlap.height() > 1) {
        return "\"" + field->stringValue() + "\" " + rectText(a) + " overlaps " + other->identifier() + " " +
               rectText(other->convertRectTo(other->bounds(), &stack));
      }
    }
  }
  return "";
}

// Scrolls the last view into sight and then looks whether it lies within the clip view. It leaves
// the page scrolled, which sweep uses for one picture and undoes for the next.
bool lastReachable(const Page& page) {
  auto& last = *page.stack->arrangedSubviews().back();
  last.scrollRectToVisible(last.bounds());
  const auto* clip = page.scroll->contentView();
  const platform::Rect seen = last.convertRectTo(last.bounds(), clip);
  const platform::Rect visible = clip->bounds();
  return seen.maxY() <= visible.maxY() + kScrollTolerance && seen.minY() >= visible.minY() - kScrollTolerance;
}

void printGeometry(SettingsSelfTestContext& context, const Page& page) {
  for (const auto& view : page.stack->arrangedSubviews()) {
    context.err() << page.item->label() << ": stack " << rectText(page.stack->bounds()) << " view "
                  << rectText(view->convertRectTo(view->bounds(), page.stack)) << "\n";
  }
}

void render(SettingsSelfTestContext& context, SettingsWindow& window, const std::string& name) {
  const auto& folder = context.environment().renderDirectory;
  if (!folder) return;
  // With the error_code form, a folder that cannot be created does not throw; the error then skips
  // the write and is reported below.
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  const auto path = *folder / name;
  // A picture that cannot be written is reported, not a check.
  if (error || !platform::writeViewPNG(*window.window()->contentView(), path.string())) {
    context.err() << "cannot write " << path.string() << "\n";
  }
}

// The clip view is moved directly, so the scroll view is told afterwards to let its scrollers
// follow.
void scrollToTop(const Page& page) {
  page.scroll->contentView()->scrollToPoint({0, 0});
  page.scroll->reflectScrolledClipView(page.scroll->contentView());
}

void topPadding(SettingsSelfTestContext& context, SettingsWindow& window) {
  auto& tabs = *window.tabs();
  for (std::size_t i = 0; i < tabs.numberOfTabViewItems(); ++i) {
    tabs.selectTabViewItemAt(i);
    layOut(window);
    const Page page = pageAt(context, tabs, i);
    auto& first = *page.stack->arrangedSubviews().front();
    // Measured in the clip view, so the result includes any offset of the stack itself and not
    // just the padding inside it.
    const platform::Rect top = first.convertRectTo(first.bounds(), page.scroll->contentView());
    context.check("tab content starts at top padding: " + page.item->label(),
                  top.minY() >= kTopMin && top.minY() <= kTopMax);
  }
}

// Changes the size but keeps the window's origin. The whole-number width, such as 640 for 640.5,
// goes into the check names and picture names to tell the two sizes apart.
void sweep(SettingsSelfTestContext& context, SettingsWindow& window, platform::Size size) {
  auto& frameWindow = *window.window();
  frameWindow.setFrame(platform::Rect(frameWindow.frame().origin, size), false);
  const std::string width = std::to_string(static_cast<long long>(std::trunc(size.width)));
  auto& tabs = *window.tabs();
  for (std::size_t i = 0; i < tabs.numberOfTabViewItems(); ++i) {
    selectPage(window, i);
    const Page page = pageAt(context, tabs, i);
    const std::string& label = page.item->label();
    if (context.environment().layoutDebug) printGeometry(context, page);
    context.check("all controls fit scroll document at " + width + "pt: " + label, controlsFit(*page.stack));
    context.check("last action reachable by scrolling at " + width + "pt: " + label, lastReachable(page));
    const std::string overlap = textOverlap(*page.stack);
    if (!overlap.empty()) context.err() << label << ": " << overlap << "\n";
    context.check("no text overlaps another control at " + width + "pt: " + label, overlap.empty());
    // Taken before scrollToTop, while lastReachable still has the page scrolled to its end, so
    // this picture shows the last controls.
    if (label == "Advanced") render(context, window, "settings-advanced-recovery-" + width + ".png");
    scrollToTop(page);
    render(context, window, "settings-" + page.item->identifier() + "-" + width + ".png");
  }
}

}  // namespace

void runLayoutChecks(SettingsSelfTestContext& context) {
  SettingsWindow& window = context.settingsWindow();
  if (!window.tabs() || !window.window()) context.fail("the settings window has no pages");
  topPadding(context, window);
  const platform::Rect remembered = window.window()->frame();
  // Both sizes are read before the first sweep begins, so resizing the window cannot affect the
  // second one.
  for (const platform::Size size : {remembered.size, window.window()->minSize()}) sweep(context, window, size);
  window.window()->setFrame(remembered, false);
  window.tabs()->selectTabViewItemAt(0);
  window.syncSettingsNavigation();
}

}  // namespace tavrin
