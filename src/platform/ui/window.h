// Window and Panel: a rectangle on screen (global coordinates, y up) with a
// frame view that holds the content view below an optional 28-point title
// bar. Windows reach a real display only through an installed WindowServer;
// visibility, key status, level and first responder are state that code and
// tests read either way. Delegate
// callbacks are plain functions. A non-activating panel becomes key without
// activating the application.
// Keyboard focus shows as a focus ring only once the keyboard moved it (Tab)
// and until the pointer is pressed in the window, and only while the window
// is key: focusRingControl names the control that shows it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/appearance.h"
#include "platform/ui/color.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace tavrin::platform {

class Control;

namespace WindowStyle {
inline constexpr unsigned borderless = 0;
inline constexpr unsigned titled = 1u << 0;
inline constexpr unsigned closable = 1u << 1;
inline constexpr unsigned miniaturizable = 1u << 2;
inline constexpr unsigned resizable = 1u << 3;
inline constexpr unsigned utilityWindow = 1u << 4;
inline constexpr unsigned nonactivatingPanel = 1u << 7;
inline constexpr unsigned hudWindow = 1u << 13;
inline constexpr unsigned fullSizeContentView = 1u << 15;
}  // namespace WindowStyle

namespace WindowLevel {
inline constexpr int normal = 0;
inline constexpr int floating = 3;
inline constexpr int modalPanel = 8;
inline constexpr int mainMenu = 24;
inline constexpr int statusBar = 25;
inline constexpr int popUpMenu = 101;
inline constexpr int screenSaver = 1000;
}  // namespace WindowLevel

namespace WindowCollection {
inline constexpr unsigned canJoinAllSpaces = 1u << 0;
inline constexpr unsigned moveToActiveSpace = 1u << 1;
inline constexpr unsigned transient = 1u << 3;
inline constexpr unsigned stationary = 1u << 4;
inline constexpr unsigned ignoresCycle = 1u << 6;
inline constexpr unsigned fullScreenAuxiliary = 1u << 8;
}  // namespace WindowCollection

class Window : public UIObject {
 public:
  static constexpr double kTitlebarHeight = 28;

  Window(const Rect& contentRect, unsigned styleMask);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Geometry (global, y up).
  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame, bool display = false);
  void setFrameOrigin(Point origin) { setFrame(Rect(origin, frame_.size)); }
  void setContentSize(Size size);
  Rect contentRect() const { return contentRectForFrameRect(frame_); }
  Rect contentRectForFrameRect(const Rect& frame) const;
  Rect frameRectForContentRect(const Rect& content) const;
  double titlebarHeight() const;
  // Centres the window on the main screen's visible frame (a bit above the middle).
  void center();
  Size minSize() const { return minSize_; }
  void setMinSize(Size s) { minSize_ = s; }
  Size maxSize() const { return maxSize_; }
  void setMaxSize(Size s) { maxSize_ = s; }
  std::optional<Screen> screen() const { return Screen::screenFor(frame_); }

  // Views.
  View* contentView() const { return content_.get(); }
  const std::shared_ptr<View>& contentViewPtr() const { return content_; }
  void setContentView(std::shared_ptr<View> view);
  // The content view's superview, the size of the whole window.
  View* frameView() const { return frameView_.get(); }
  void layoutIfNeeded();
  // Clears every view's needs-display flag (the picture is made on demand).
  void displayIfNeeded();

  // Attributes.
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  unsigned styleMask() const { return styleMask_; }
  void setStyleMask(unsigned mask);
  int level() const { return level_; }
  void setLevel(int level) { level_ = level; }
  unsigned collectionBehavior = 0;
  std::optional<Color> backgroundColor;
  bool isOpaque = true;
  bool hasShadow = true;
  // The whole window's opacity (0 to 1), which a fade animates.
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) { alpha_ = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha; }
  // The outline (and so the shadow) follows the window's picture again at
  // the next frame; requests are counted.
  void invalidateShadow() { ++shadowInvalidations_; }
  int shadowInvalidations() const { return shadowInvalidations_; }
  bool ignoresMouseEvents = false;
  bool isMovableByWindowBackground = false;
  bool hidesOnDeactivate = false;
  bool isReleasedWhenClosed = false;
  bool titleVisible = true;
  bool titlebarAppearsTransparent = false;
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> a);
  Appearance effectiveAppearance() const;

  // Ordering and key status.
  bool isVisible() const { return visible_; }
  bool isKeyWindow() const { return key_; }
  bool isMainWindow() const { return main_; }
  virtual bool canBecomeKeyWindow() const;
  virtual bool canBecomeMainWindow() const;
  void makeKeyAndOrderFront();
  void makeKeyWindow();
  void orderFront();
  void orderFrontRegardless() { orderFront(); }
  void orderOut();
  // Asks shouldClose (when set), then orders out and tells onWillClose.
  void performClose();
  void close();
  void resignKeyWindow();
  int orderCount() const { return orderCount_; }

  // Responders and the key-view loop.
  View* firstResponder() const { return firstResponder_.lock().get(); }
  bool makeFirstResponder(View* view);
  View* initialFirstResponder() const { return initialFirstResponder_.lock().get(); }
  void setInitialFirstResponder(View* view);
  bool autorecalculatesKeyViewLoop = false;
  // Chains every key view candidate (what Tab may stop at), top to bottom and
  // left to right on screen, into a closed loop of next key views.
  void recalculateKeyViewLoop();
  void selectNextKeyView();
  void selectPreviousKeyView();
  // Whether the keyboard, not the pointer, moved the focus last.
  bool showsKeyboardFocus() const { return showsKeyboardFocus_; }
  void setShowsKeyboardFocus(bool shows) { showsKeyboardFocus_ = shows; }
  // The focused control whose ring is drawn now, or null: the window is
  // key and shows keyboard focus, and the first responder is a visible,
  // enabled control with a ring.
  Control* focusRingControl() const;
  // Cursor rectangles are not tracked; the request is counted.
  void invalidateCursorRectsForView(View* /*view*/) { ++cursorInvalidations_; }
  int cursorInvalidationCount() const { return cursorInvalidations_; }
  // A key press with modifiers: the first enabled button whose key
  // equivalent matches performs a click.
  bool performKeyEquivalent(const std::string& key, unsigned modifiers = 0);

  // Delegate callbacks.
  std::function<bool()> shouldClose;
  std::function<void()> onWillClose;
  std::function<void()> onDidBecomeKey;
  std::function<void()> onDidResignKey;
  std::function<void()> onDidResize;
  std::function<void()> onDidMove;

 protected:
  virtual bool activatesApplication() const { return true; }

 private:
  Rect frame_;
  unsigned styleMask_;
  std::shared_ptr<View> frameView_;
  std::shared_ptr<View> content_;
  Size minSize_;
  Size maxSize_{1e7, 1e7};
  std::string title_;
  std::string identifier_;
  int level_ = WindowLevel::normal;
  std::optional<Appearance> appearance_;
  bool visible_ = false;
  bool key_ = false;
  bool main_ = false;
  int orderCount_ = 0;
  int cursorInvalidations_ = 0;
  double alpha_ = 1.0;
  int shadowInvalidations_ = 0;
  std::weak_ptr<View> firstResponder_;
  std::weak_ptr<View> initialFirstResponder_;
  bool showsKeyboardFocus_ = false;
};

class Panel : public Window {
 public:
  Panel(const Rect& contentRect, unsigned styleMask) : Window(contentRect, styleMask) {}
  bool isFloatingPanel = false;
  bool becomesKeyOnlyIfNeeded = false;
  bool worksWhenModal = false;
  bool canBecomeKeyWindow() const override;
  bool canBecomeMainWindow() const override { return false; }
  bool isNonactivating() const { return (styleMask() & WindowStyle::nonactivatingPanel) != 0; }

 protected:
  bool activatesApplication() const override { return !isNonactivating(); }
};

}  // namespace tavrin::platform
