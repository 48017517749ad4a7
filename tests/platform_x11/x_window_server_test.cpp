/*
 * Runs the toolkit's windows, controls, alerts, menus and popovers on a private X display and
 * checks both sides of them: the state the objects report and the pixels or window properties the
 * X server holds. Input goes out through person_, the fixture's second connection, and the code
 * under test reads it while the run loop turns, so a test pumps between an action and its check.
 * Pictures are compared with the renderer's own drawing or with an earlier screenshot. Alerts run
 * their own modal loop, so there the person acts from a repeating timer. The last tests cover
 * scale and work area.
 */
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <future>

#include "platform/desktop/pasteboard.h"

#include "platform/ui/button.h"
#include "platform/ui/cursor.h"
#include "platform/ui/render.h"
#include "platform/ui/status_item.h"
#include "platform/ui/text_field.h"
#include "platform/ui/popover.h"
#include "platform/ui/popup_button.h"
#include "platform/x11/x_alert_runner.h"
#include "platform/x11/selection_reader.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x_pop_up_menu.h"
#include "platform_x11/foreign_owner.h"
#include "platform_x11/x_window_fixture.h"

namespace tavrin::platform::x11 {
namespace {

using testing::XWindowFixture;

// A view that writes down what the pointer did to it.
class RecordingView : public View {
 public:
  using View::View;
  // Each handler appends one entry in the order of arrival, so a test can check the sequence by
  // index as well as the presence of a single event.
  void mouseDown(const MouseEvent& e) override { seen.push_back("down " + where(e)); }
  void mouseDragged(const MouseEvent& e) override { seen.push_back("drag " + where(e)); }
  void mouseUp(const MouseEvent& e) override { seen.push_back("up " + where(e)); }
  void mouseEntered(const MouseEvent&) override { seen.push_back("entered"); }
  void mouseExited(const MouseEvent&) override { seen.push_back("exited"); }
  std::vector<std::string> seen;

 private:
  // The position is in the window's coordinates, not the view's, with y pointing up. The cast
  // drops the fraction, so 100.5 and 100 both give "100" and the expected strings can use whole
  // numbers.
  static std::string where(const MouseEvent& e) {
    return std::to_string(int(e.locationInWindow.x)) + "," + std::to_string(int(e.locationInWindow.y));
  }
};

// Fixture for the tests that need ordinary controls. The controls are kept as members so that a
// test can click them and read their state after controlsWindow() has handed over the window. They
// hold a pointer to actions_, which is declared first and therefore destroyed after them.
class XWindowServerTest : public XWindowFixture {
 protected:
  // A titled window with a switch, a push button and an editable field.
  std::unique_ptr<Window> controlsWindow() {
    // The caller owns the window, while the three controls are shared between its content view and
    // the fixture. A second call would replace the members, so a test calls this once. From top to
    // bottom the controls are switch, button and field, which is also the order in which they are
    // added and the order the Tab test expects.
    auto window = std::make_unique<Window>(Rect(100, 300, 360, 200), WindowStyle::titled | WindowStyle::closable);
    window->setTitle("Controls");
    View& content = *window->contentView();
    switch_ = std::make_shared<Switch>();
    switch_->setFrame(Rect(20, 130, 38, 22));
    switch_->setTarget(&actions_);
    switch_->setAction("flip");
    content.addSubview(switch_);
    button_ = Button::withTitle("Press", &actions_, "press");
    button_->setFrame(Rect(80, 90, 100, 28));
    content.addSubview(button_);
    field_ = TextField::textFieldWithString("");
    field_->setFrame(Rect(20, 60, 320, 24));
    content.addSubview(field_);
    // The handlers do nothing themselves; the tests read how often an action ran through
    // actions_.count().
    actions_.on("flip", [](UIObject*) {}).on("press", [](UIObject*) {});
    return window;
  }

  // Whether the screen shows something new, compared with `before`, just
  // outside `view` on its left (where a focus ring lies).
  bool ringBeside(const View& view, const Bitmap& before) {
    // `before` must be a screenshot of the same window at the same size, because the same pixel is
    // read from both pictures. The view must be in a window that has a host, since its id is used
    // unchecked.
    XWindowHost* host = server_->hostFor(*view.window());
    const Bitmap now = screenshot(host->id());
    const Rect r = view.convertRectTo(view.bounds(), nullptr);
    const double s = server_->layout().scale;
    // The sample lies one and a half points left of the view, at half its height. X pictures count
    // rows from the top while view coordinates count from the bottom, hence the subtraction from
    // the window's height. For the switch, whose left edge is at 20, scale 1 gives 18.5, cut to
    // column 18.
    const int x = int((r.minX() - 1.5) * s), y = int((view.window()->frame().height() - r.midY()) * s);
    const Pixel a = now.pixel(x, y), b = before.pixel(x, y);
    // The largest difference of the three channels decides, so a ring that changes mainly one of
    // them still counts. A difference of up to 16 is taken as no change.
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 16;
  }

  ActionHandlers actions_;
  std::shared_ptr<Switch> switch_;
  std::shared_ptr<Button> button_;
  std::shared_ptr<TextField> field_;
};

// Takes one picture from the X server and one straight from the renderer for the same view tree,
// so whatever is lost or shifted on the way to the screen shows up as a difference.
TEST_F(XWindowServerTest, AWindowOnScreenLooksAsTheRendererDrawsIt) {
  auto window = controlsWindow();
  switch_->setState(ControlState::on);
  field_->setStringValue("Typed text");
  window->makeKeyAndOrderFront();
  XWindowHost* host = shown(*window);
  ASSERT_NE(host, nullptr);
  pump(0.2);
  Bitmap shot = screenshot(host->id());
  Bitmap drawn = renderView(*window->frameView(), server_->layout().scale);
  writePNG(shot, (outputFolder() / "controls-window-x-server.png").string());
  writePNG(drawn, (outputFolder() / "controls-window-renderer.png").string());
  auto difference = testing::compare(shot, drawn, 8);
  // A pixel counts as off when a channel differs by more than 8. In a picture of 72,000 pixels
  // fewer than 360 may be off. Pictures of different sizes also fail here, because compare() then
  // returns a share of 1.
  EXPECT_LT(difference.shareOff, 0.005) << "largest difference " << difference.largest;

  // A change redraws only the views that changed, and the screen follows.
  button_->setTitle("Pressed!");
  pump(0.1);
  // The scale is given as 1.0 here, which fits this fixture's plain display. With another backing
  // scale the two pictures would differ in size and the comparison would report a share of 1.
  auto after = testing::compare(screenshot(host->id()), renderView(*window->frameView(), 1.0), 8);
  EXPECT_LT(after.shareOff, 0.005);
}

// A page switched away takes its focused field out of the window (the
// Settings window's Try field): the field's caret goes with it, and none is
// left drawn where the field's own coordinates would put it (the sidebar).
TEST_F(XWindowServerTest, AFieldTakenOutOfTheWindowLeavesNoCaretBehind) {
  auto window = std::make_unique<Window>(Rect(100, 300, 360, 200), WindowStyle::titled | WindowStyle::closable);
  // The offset of the page is what makes a misplaced caret visible. The field sits at x 10 inside
  // a page at x 150, so it belongs at 160 in the content view; a caret drawn from the field's own
  // coordinates would land near 10, outside the page.
  auto page = std::make_shared<View>(Rect(150, 20, 200, 160));
  auto field = TextField::textFieldWithString("");
  field->setFrame(Rect(10, 100, 180, 24));
  page->addSubview(field);
  window->contentView()->addSubview(page);
  window->makeKeyAndOrderFront();
  XWindowHost* host = shown(*window);
  ASSERT_NE(host, nullptr);
  click(*field);
  ASSERT_TRUE(pumpUntil([&] { return window->firstResponder() == field.get(); }));
  // Gives the focused field time to reach the screen with its caret before the page is taken away.
  pump(0.3);
  page->removeFromSuperview();
  pump(0.3);
  Bitmap shot = screenshot(host->id());
  Bitmap drawn = renderView(*window->frameView(), server_->layout().scale);
  writePNG(shot, (outputFolder() / "field-taken-out-x-server.png").string());
  auto difference = testing::compare(shot, drawn, 60);
  EXPECT_EQ(difference.shareOff, 0) << "largest difference " << difference.largest;
}

// Covers a whole click and a press that is dragged away. The highlight is checked at each stage,
// since it tells the person whether letting go now would count.
TEST_F(XWindowServerTest, ClicksFlipTheSwitchAndPressTheButtonOnlyWhenReleasedInside) {
  auto window = controlsWindow();
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));
  click(*switch_);
  ASSERT_TRUE(pumpUntil([&] { return actions_.count("flip") == 1; }));
  EXPECT_EQ(switch_->state(), ControlState::on);

  // Pressed on the button, released outside: no click.
  movePointer(rootPointOf(*button_));
  // The press and the release are sent separately instead of through click(), so that the pointer
  // can leave the button in between. Each pump lets the window handle one step before the next is
  // sent.
  button(true);
  pump(0.1);
  EXPECT_TRUE(button_->isHighlighted());
  movePointer(rootPointOf(*field_));
  pump(0.1);
  EXPECT_FALSE(button_->isHighlighted());
  button(false);
  pump(0.1);
  EXPECT_EQ(actions_.count("press"), 0);
  // A normal click afterwards shows that the abandoned press left the button usable, and the count
  // of exactly 1 shows that it was not counted late.
  click(*button_);
  EXPECT_TRUE(pumpUntil([&] { return actions_.count("press") == 1; }));
}

TEST_F(XWindowServerTest, TabAndShiftTabWalkTheControlsInOrder) {
  auto window = controlsWindow();
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));
  ASSERT_TRUE(window->isKeyWindow());
  pump(0.2);
  std::vector<View*> order;
  // Three controls and four presses: the fourth shows that Tab goes round from the field to the
  // switch. Shift+Tab from there must then go round the other way, back to the field.
  for (int i = 0; i < 4; ++i) {
    key(XK_Tab);
    pump(0.1);
    order.push_back(window->firstResponder());
  }
  EXPECT_EQ(order, (std::vector<View*>{switch_.get(), button_.get(), field_.get(), switch_.get()}));
  key(XK_Tab, ShiftMask);
  pump(0.1);
  EXPECT_EQ(window->firstResponder(), field_.get());
  // Space presses the focused control.
  key(XK_Tab);
  // The focus is on the field after Shift+Tab, so one more Tab brings it to the switch, and Space
  // then has to run the "flip" action.
  key(XK_space);
  EXPECT_TRUE(pumpUntil([&] { return actions_.count("flip") == 1; }));
}

// The focus shows on the screen once Tab moved it, moves with it, matches
// the renderer's picture, and goes when the pointer is pressed.
TEST_F(XWindowServerTest, TabShowsAFocusRingOnTheScreenUntilThePointerIsPressed) {
  auto window = controlsWindow();
  window->makeKeyAndOrderFront();
  XWindowHost* host = shown(*window);
  ASSERT_NE(host, nullptr);
  pump(0.2);
  // Taken while no ring shows. Every later ringBeside() call in this test compares with this
  // picture, so it has to come before the first Tab.
  const Bitmap before = screenshot(host->id());
  key(XK_Tab);
  ASSERT_TRUE(pumpUntil([&] { return window->firstResponder() == switch_.get(); }));
  pump(0.1);
  EXPECT_TRUE(ringBeside(*switch_, before));
  EXPECT_FALSE(ringBeside(*button_, before));
  key(XK_Tab);
  ASSERT_TRUE(pumpUntil([&] { return window->firstResponder() == button_.get(); }));
  pump(0.1);
  EXPECT_FALSE(ringBeside(*switch_, before));
  EXPECT_TRUE(ringBeside(*button_, before));
  const Bitmap ringed = screenshot(host->id());
  writePNG(ringed, (outputFolder() / "focus-ring-x-server.png").string());
  // The renderer draws the same focused state, so this checks the shape and place of the whole
  // ring and not just the single pixel that ringBeside() samples.
  auto difference = testing::compare(ringed, renderView(*window->frameView(), server_->layout().scale), 8);
  EXPECT_LT(difference.shareOff, 0.005) << "largest difference " << difference.largest;

  // A press elsewhere: the pointer took over, no ring is left anywhere.
  click(*field_);
  // The field does take the focus from the click, but as the pointer gave it, no ring may appear
  // beside it. Waiting for the new first responder first keeps the checks below from passing on
  // the old state.
  ASSERT_TRUE(pumpUntil([&] { return window->firstResponder() == field_.get(); }));
  pump(0.1);
  EXPECT_FALSE(ringBeside(*button_, before));
  EXPECT_FALSE(ringBeside(*field_, before));
  EXPECT_FALSE(window->showsKeyboardFocus());
}

TEST_F(XWindowServerTest, TextTypedThroughTheInputMethodArrivesIntactTamilIncluded) {
  auto window = controlsWindow();
  std::vector<std::string> edits;
  field_->onTextChange = [&edits](TextField& f) { edits.push_back(f.stringValue()); };
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));
  pump(0.2);
  click(*field_);
  ASSERT_TRUE(pumpUntil([&] { return window->firstResponder() == field_.get(); }));
  // Shift with h gives "H"; then i, x, BackSpace and a space leave "Hi ", so a deletion in the
  // middle of typing is covered too.
  key(XK_h, ShiftMask);
  for (KeySym s : {XK_i, XK_x, XK_BackSpace, XK_space}) key(s);
  // Lets the Latin keys be handled before typeCodePoint() changes the keyboard mapping. That
  // helper gives the same spare key code a new symbol for each character, for example 0x1000BA4
  // for 0x0BA4, so the characters must go one after the other.
  pump(0.2);
  // "தமிழ்": consonants, a vowel sign and the virama, each its own key.
  for (std::uint32_t c : {0x0BA4u, 0x0BAEu, 0x0BBFu, 0x0BB4u, 0x0BCDu}) typeCodePoint(c);
  ASSERT_TRUE(pumpUntil([&] { return field_->stringValue() == "Hi தமிழ்"; }, 3)) << field_->stringValue();
  // The change callback must have seen the finished text as well, not just the field's stored
  // value.
  EXPECT_EQ(edits.back(), "Hi தமிழ்");
  Bitmap shot = screenshot(server_->hostFor(*window)->id());
  writePNG(shot, (outputFolder() / "field-with-tamil.png").string());
}

TEST_F(XWindowServerTest, FieldsCopyAndPasteThroughTheRealClipboardAndASecureFieldRefusesCopy) {
  auto desktop = X11Desktop::start(xvfb_.display());
  ASSERT_TRUE(desktop) << desktop.error().message;
  // Holds the text on a connection of its own, so the paste below has to fetch it through the X
  // selection and cannot take a shortcut inside the toolkit.
  testing::ForeignOwner elsewhere(xvfb_.display(), {{"UTF8_STRING", "pasted from elsewhere"}});
  auto window = controlsWindow();
  auto secure = std::make_shared<SecureTextField>();
  secure->setFrame(Rect(20, 20, 320, 24));
  window->contentView()->addSubview(secure);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));
  pump(0.2);

  click(*field_);
  ASSERT_TRUE(pumpUntil([&] { return window->firstResponder() == field_.get(); }));
  key(XK_v, ControlMask);
  ASSERT_TRUE(pumpUntil([&] { return field_->stringValue() == "pasted from elsewhere"; })) << field_->stringValue();

  auto clipboard = [this] {
    auto reading = std::async(std::launch::async, [this] {
      SelectionReader reader(*person_);
      auto text = reader.convert(person_->atom("CLIPBOARD"), person_->atom("UTF8_STRING"), 3);
      return text ? *text : std::string("<none>");
    });
    pumpUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return reading.get();
  };
  key(XK_a, ControlMask);
  key(XK_c, ControlMask);
  pump(0.2);
  EXPECT_EQ(clipboard(), "pasted from elsewhere");
  Bitmap shot = screenshot(server_->hostFor(*window)->id());
  writePNG(shot, (outputFolder() / "field-selected.png").string());

  click(*secure);
  ASSERT_TRUE(pumpUntil([&] { return window->firstResponder() == secure.get(); }));
  for (KeySym s : {XK_s, XK_e, XK_c, XK_r, XK_e, XK_t}) key(s);
  ASSERT_TRUE(pumpUntil([&] { return secure->stringValue() == "secret"; })) << secure->stringValue();
  // The change count is taken after typing and just before the shortcuts. Copy and cut in the
  // secure field must leave it as it is, and the cut must not remove the text either, because that
  // would lose it without a copy.
  const int before = Pasteboard::general().changeCount();
  key(XK_a, ControlMask);
  key(XK_c, ControlMask);
  key(XK_x, ControlMask);
  pump(0.2);
  EXPECT_EQ(Pasteboard::general().changeCount(), before);
  EXPECT_EQ(secure->stringValue(), "secret");
  EXPECT_EQ(clipboard(), "pasted from elsewhere");
}

TEST_F(XWindowServerTest, APressAndDragReachTheViewWithEntryAndTheScreenPointer) {
  auto window = std::make_unique<Window>(Rect(200, 200, 200, 120), WindowStyle::titled);
  auto view = std::make_shared<RecordingView>(Rect(50, 30, 100, 60));
  window->contentView()->addSubview(view);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));
  // The middle of the view is (100, 60) in the window, as 50 + 100 / 2 and 30 + 60 / 2. `at` is
  // the matching root pixel, where y grows downwards, so adding 10 to it lowers the window's y to
  // 50.
  Point at = rootPointOf(*view);
  movePointer(at);
  pump(0.1);
  button(true);
  pump(0.05);
  movePointer(Point{at.x + 20, at.y + 10});
  pump(0.05);
  button(false);
  // The view reaches 50 to either side of its middle, so 200 to the right is well outside it and
  // must bring the exit.
  movePointer(Point{at.x + 200, at.y});
  pump(0.2);
  // The entries are read by index below, so a shorter list has to stop the test here. Entry and
  // exit are read from the two ends of the list.
  ASSERT_GE(view->seen.size(), 5u);
  EXPECT_EQ(view->seen.front(), "entered");
  // The view's middle in window coordinates (y up), then 20 right and 10 down.
  EXPECT_EQ(view->seen[1], "down 100,60");
  EXPECT_EQ(view->seen[2], "drag 120,50");
  EXPECT_EQ(view->seen[3], "up 120,50");
  EXPECT_EQ(view->seen.back(), "exited");
  Point pointer = Pointer::location();
  // Pointer::location() is in the toolkit's global coordinates, so it is turned back into root
  // pixels before it is compared with where the pointer was sent.
  EXPECT_EQ(server_->layout().toRoot(pointer).x, at.x + 200);
}

// Neither view is a Button. One takes clicks through a gesture recognizer with target and action,
// the other through the press action it offers to accessibility; a real pointer click has to reach
// both.
TEST_F(XWindowServerTest, ClickRecognizersAndViewsThatPresentThemselvesAsButtonsTakeClicks) {
  auto window = std::make_unique<Window>(Rect(200, 200, 300, 120), WindowStyle::titled);
  ActionHandlers app;
  app.on("showTryPage", [](UIObject*) {});
  auto header = std::make_shared<View>(Rect(20, 60, 120, 30));
  header->addGestureRecognizer(std::make_shared<ClickGestureRecognizer>(&app, "showTryPage"));
  int pressed = 0;
  auto card = std::make_shared<View>(Rect(160, 60, 120, 30));
  card->accessibility().role = "button";
  card->setAccessibilityPressAction([&pressed] { return ++pressed > 0; });
  window->contentView()->addSubview(header);
  window->contentView()->addSubview(card);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));
  click(*header);
  click(*card);
  EXPECT_TRUE(pumpUntil([&] { return app.count("showTryPage") == 1 && pressed == 1; }));
}

TEST_F(XWindowServerTest, ANonactivatingPanelNeverTakesTheFocusFromTheFrontWindow) {
  // The person's own application window holds the focus.
  Display* d = person_->get();
  ::Window front = XCreateSimpleWindow(d, person_->root(), 0, 0, 100, 100, 0, 0, 0);
  // The X server refuses to give the focus to a window that is not viewable, so the window is
  // mapped and the request flushed before XSetInputFocus().
  XMapWindow(d, front);
  XSync(d, False);
  pump(0.1);
  XSetInputFocus(d, front, RevertToParent, CurrentTime);
  XSync(d, False);

  auto panel = std::make_unique<Panel>(Rect(400, 400, 120, 40),
                                       WindowStyle::borderless | WindowStyle::nonactivatingPanel);
  panel->setLevel(WindowLevel::statusBar);
  auto view = std::make_shared<RecordingView>(Rect(0, 0, 120, 40));
  panel->setContentView(view);
  panel->orderFrontRegardless();
  XWindowHost* host = shown(*panel);
  ASSERT_NE(host, nullptr);
  click(*view);
  pump(0.2);
  ::Window focused = 0;
  int revert = 0;
  XGetInputFocus(d, &focused, &revert);
  EXPECT_EQ(focused, front);
  // The panel must still receive the press, at the middle of its 120 by 40 view, though the focus
  // stays where it was. Without this check a panel that ignored clicks altogether would pass.
  EXPECT_NE(std::find(view->seen.begin(), view->seen.end(), "down 60,20"), view->seen.end());
  XWMHints* hints = XGetWMHints(d, host->id());
  ASSERT_NE(hints, nullptr);
  // The hint tells a window manager not to give this window the keyboard focus. The focus check
  // above runs with no window manager started, so the hint is checked separately.
  EXPECT_EQ(hints->input, False);
  XFree(hints);
}

// A translucent pill (as the indicator is): the X window is shaped to the
// pill, so its corners show the desktop and a compositor's shadow follows
// the outline, also after the pill grows; the window's fade reaches the
// compositor as its opacity.
TEST_F(XWindowServerTest, ATranslucentPillIsShapedToItsOutlineAndItsFadeReachesTheCompositor) {
  auto panel = std::make_unique<Panel>(Rect(300, 300, 120, 26), WindowStyle::nonactivatingPanel);
  panel->isOpaque = false;
  panel->backgroundColor = Color::clear();
  auto pill = std::make_shared<View>(Rect(0, 0, 120, 26));
  pill->layer().backgroundColor = Color::srgb(0.2, 0.4, 0.8);
  // The radius is half the height of 26, so both ends are half circles. The autoresizing mask set
  // below lets the pill grow with the panel.
  pill->layer().cornerRadius = 13;
  pill->setAutoresizingMask(Autoresizing::width | Autoresizing::height);
  panel->setContentView(pill);
  panel->orderFrontRegardless();
  XWindowHost* host = shown(*panel);
  ASSERT_NE(host, nullptr);
  pump(0.1);
  Display* d = person_->get();
  // Asks the X server for the window's bounding shape and looks for the point in its rectangles,
  // whose right and lower edges do not belong to them. Coordinates are window pixels from the top
  // left. The region lives on the server and the rectangles in this process, so each is released
  // in its own way.
  auto inside = [&](int x, int y) {
    XserverRegion region = XFixesCreateRegionFromWindow(d, host->id(), WindowRegionBounding);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(d, region, &count, &bounds);
    XFixesDestroyRegion(d, region);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
      found = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height;
    }
    if (rects) XFree(rects);
    return found;
  };
  EXPECT_TRUE(inside(60, 13));
  // The left end is a half circle around (13, 13) with radius 13. Pixel (2, 13) is about 11 from
  // that centre and so inside, while the corner (0, 0) is about 18 away and outside.
  EXPECT_TRUE(inside(2, 13)) << "the rounded end's middle";
  EXPECT_FALSE(inside(0, 0)) << "a corner outside the pill";
  EXPECT_FALSE(inside(119, 25));
  EXPECT_FALSE(inside(150, 13));

  // The same point (150, 13) lay beyond the old width of 120 and is inside the new width of 160,
  // so it can only turn true once the shape has been set again. The new corner at (159, 0) shows
  // that the shape is still rounded.
  panel->setFrame(Rect(300, 300, 160, 26));
  EXPECT_TRUE(pumpUntil([&] { return inside(150, 13); }, 2)) << "the outline did not follow the new size";
  EXPECT_FALSE(inside(159, 0));

  // Returns nothing when the property is absent, which is a case of its own: a fully opaque window
  // carries no opacity property.
  auto opacity = [&]() -> std::optional<unsigned long> {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, host->id(), person_->atom("_NET_WM_WINDOW_OPACITY"), 0, 1, False, XA_CARDINAL, &type,
                       &format, &count, &after, &data);
    std::optional<unsigned long> value;
    if (data && count == 1) value = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul;  // 32 bits in a long
    if (data) XFree(data);
    return value;
  };
  EXPECT_EQ(opacity(), std::nullopt) << "an opaque window says nothing";
  panel->setAlphaValue(0.5);
  EXPECT_TRUE(pumpUntil([&] { return opacity().has_value(); }, 2));
  // The property spreads 0 to 1 over the 32-bit range, so half opacity is about 0x7FFFFFFF. The
  // tolerance makes the rounding of that value irrelevant.
  EXPECT_NEAR(double(opacity().value_or(0)) / 0xFFFFFFFFu, 0.5, 0.001);
  panel->setAlphaValue(1.0);
  EXPECT_TRUE(pumpUntil([&] { return !opacity().has_value(); }, 2));
}

TEST_F(XWindowServerTest, AnAlertAnsweredWithARealClickGivesTheScriptedAnswerAndEscapeCancels) {
  auto makeAlert = [] {
    auto alert = std::make_unique<Alert>();
    alert->messageText = "Quit and discard the recording?";
    alert->informativeText = "The words you said in this take are lost.";
    alert->addButton("Quit and Discard");
    alert->addButton("Cancel");
    return alert;
  };
  // What the script answers for the second button.
  Alert::scriptResponse(ModalResponse::alertSecondButtonReturn);
  // The scripted alert runs before the runner below exists, so it is answered without a dialog.
  // Its answer is then the expected one for a real click on Cancel, which ties the script to what
  // a person would get.
  const int scripted = makeAlert()->runModal();
  XAlertRunner real(*server_);

  struct Case {
    const char* name;
    std::function<void(Window&)> answer;
    int expected;
  };
  // The tags of the buttons equal the answers: 1000 for the first button, 1001 for the second.
  // Escape must give the answer of Cancel and Return that of the first button.
  const std::vector<Case> cases = {
      {"click Quit and Discard", [this](Window& w) { click(*w.contentView()->viewWithTag(1000)); }, 1000},
      {"click Cancel", [this](Window& w) { click(*w.contentView()->viewWithTag(1001)); }, scripted},
      {"Escape", [this](Window&) { key(XK_Escape); }, 1001},
      {"Return", [this](Window&) { key(XK_Return); }, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool shotTaken = false;
    // runModal() does not return until the alert is answered, so the person has to act from this
    // timer, which fires inside the modal loop. Turns before the dialog is mapped and has become
    // the key window are skipped, as keys sent then could miss it.
    TimerHandle person = loop_.scheduleRepeating(0.1, [&] {
      Window* shown = real.shownWindow();
      XWindowHost* host = shown ? server_->hostFor(*shown) : nullptr;
      if (!host || !host->isMapped() || !shown->isKeyWindow()) return;
      if (!shotTaken) {
        shotTaken = true;
        writePNG(screenshot(host->id()), (outputFolder() / "alert-x-server.png").string());
        return;  // one more turn: the dialog has its focus and its pixels
      }
      c.answer(*shown);
    });
    auto alert = makeAlert();
    EXPECT_EQ(alert->runModal(), c.expected);
    // The timer's function refers to locals of this round, so it is stopped before they go out of
    // scope.
    person.invalidate();
  }
  // The last case is Return, so the newest entry in the history must be the first button's answer.
  EXPECT_EQ(Alert::history().back().response, 1000);
}

// In an alert Tab reaches the buttons too: the focused one shows its ring
// and Space presses it.
TEST_F(XWindowServerTest, TabInAnAlertFocusesAButtonWithARingAndSpacePressesIt) {
  XAlertRunner real(*server_);
  Alert alert;
  alert.messageText = "Quit and discard the recording?";
  alert.addButton("Quit and Discard");
  alert.addButton("Cancel");
  // Counts the timer's turns from the moment the dialog is the key window: 0 takes the picture
  // without a ring, 1 sends Tab, 2 looks at the result and sends Space. Turns 3 to 9 leave time
  // for the answer to end the dialog.
  int stage = 0;
  Bitmap before;
  std::string focused;
  int focusedTag = 0;
  bool ringShown = false;
  TimerHandle person = loop_.scheduleRepeating(0.1, [&] {
    Window* shown = real.shownWindow();
    XWindowHost* host = shown ? server_->hostFor(*shown) : nullptr;
    if (!host || !host->isMapped() || !shown->isKeyWindow()) return;
    switch (stage++) {
      case 0: before = screenshot(host->id()); break;
      case 1: key(XK_Tab); break;
      case 2:
        if (auto* button = dynamic_cast<Button*>(shown->firstResponder())) {
          focused = button->title();
          focusedTag = button->tag();
          ringShown = ringBeside(*button, before);
        }
        writePNG(screenshot(host->id()), (outputFolder() / "alert-focus-ring.png").string());
        key(XK_space);
        break;
      case 10: key(XK_Escape); break;  // Space pressed nothing: end the dialog anyway
      default: break;
    }
  });
  const int response = alert.runModal();
  person.invalidate();
  EXPECT_FALSE(focused.empty());
  EXPECT_TRUE(ringShown);
  // The test does not fix which button Tab reaches first; it remembers that button's tag and
  // expects the alert to answer with it.
  EXPECT_EQ(response, focusedTag) << focused;
}

TEST_F(XWindowServerTest, APopUpButtonOpensARealMenuWhereAClickChoosesAndAPressOutsideCloses) {
  XPopUpMenu menus(*server_);
  auto window = std::make_unique<Window>(Rect(100, 300, 300, 150), WindowStyle::titled);
  auto popUp = std::make_shared<PopUpButton>(Rect(20, 60, 160, 26));
  popUp->addItems({"English", "Tamil", "German"});
  popUp->selectItemAt(0);
  window->contentView()->addSubview(popUp);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));

  click(*popUp);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
  pump(0.1);
  writePNG(screenshot(server_->hostFor(*menus.window())->id()), (outputFolder() / "popup-menu.png").string());
  // Rows are identified by their index from 0, so this is the second item, "Tamil".
  View* tamil = menus.window()->contentView()->viewWithIdentifier("menu-item-1");
  ASSERT_NE(tamil, nullptr);
  click(*tamil);
  ASSERT_TRUE(pumpUntil([&] { return !menus.isOpen(); }));
  EXPECT_EQ(popUp->titleOfSelectedItem(), "Tamil");

  // A press elsewhere on the screen, and Escape, close it with no choice.
  for (bool escape : {false, true}) {
    click(*popUp);
    ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
    pump(0.1);
    if (escape) {
      key(XK_Escape);
    } else {
      // This is a root pixel to the right of the window, which spans x 100 to 400, and away from
      // the menu that opens at its button.
      click(Point{900, 700});
    }
    EXPECT_TRUE(pumpUntil([&] { return !menus.isOpen(); })) << (escape ? "Escape" : "press outside");
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Tamil");
  }
}

TEST_F(XWindowServerTest, AMenuOpenedWhereTheDesktopAsksPerformsTheChosenItemsAction) {
  XPopUpMenu menus(*server_);
  ActionHandlers app;
  app.on("openSettings", [](UIObject*) {}).on("quit", [](UIObject*) {});
  auto menu = std::make_shared<Menu>();
  menu->addItem("Settings…", "openSettings")->setTarget(&app);
  menu->addItem(MenuItem::separatorItem());
  menu->addItem("Quit Tavrin", "quit")->setTarget(&app);
  menus.openAtRootPixel(*menu, 600, 20);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
  EXPECT_TRUE(menu->isOpen());
  XWindowAttributes a{};
  XGetWindowAttributes(person_->get(), server_->hostFor(*menus.window())->id(), &a);
  EXPECT_EQ(a.override_redirect, True);
  // The menu must stand exactly at the root pixel it was asked to open at. Being
  // override-redirect, it is not placed by a window manager.
  EXPECT_EQ(a.x, 600);
  EXPECT_EQ(a.y, 20);
  // The separator takes an index too, so "Quit Tavrin" is row 2 and not row 1.
  click(*menus.window()->contentView()->viewWithIdentifier("menu-item-2"));
  EXPECT_TRUE(pumpUntil([&] { return app.count("quit") == 1; }));
  EXPECT_EQ(app.count("openSettings"), 0);
  EXPECT_FALSE(menu->isOpen());
}

// The status menu is rebuilt when the status changes, which can happen while
// the old one is on screen: a click on it must still act.
TEST_F(XWindowServerTest, AMenuItsOwnerReplacedWhileOpenStillPerformsTheChosenItem) {
  XPopUpMenu menus(*server_);
  ActionHandlers app;
  app.on("quit", [](UIObject*) {});
  auto menu = std::make_shared<Menu>();
  menu->addItem("Quit Tavrin", "quit")->setTarget(&app);
  menus.openAtRootPixel(*menu, 600, 20);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
  // Drops the test's own reference while the menu is on screen, as an owner does when it puts a
  // new menu in its place. The click that follows must still find the item and its target.
  menu.reset();
  click(*menus.window()->contentView()->viewWithIdentifier("menu-item-0"));
  EXPECT_TRUE(pumpUntil([&] { return app.count("quit") == 1; }));
  EXPECT_FALSE(menus.isOpen());
}

// The status menu's Language and Microphone rows hold submenus: the pointer
// coming over such a row opens its list beside it, a choice there acts, and
// the pointer moving on to another row closes the list.
TEST_F(XWindowServerTest, AMenuRowWithASubmenuOpensItOnHoverAndItsChoiceActs) {
  XPopUpMenu menus(*server_);
  ActionHandlers app;
  std::string picked;
  // Both languages share one action, so the choice is told apart by the item that arrives as the
  // sender.
  app.on("pick", [&picked](UIObject* sender) {
    if (auto* item = dynamic_cast<MenuItem*>(sender)) picked = item->title();
  });
  app.on("quit", [](UIObject*) {});
  auto menu = std::make_shared<Menu>();
  auto languages = std::make_shared<Menu>();
  languages->addItem("English", "pick")->setTarget(&app);
  languages->addItem("Tamil", "pick")->setTarget(&app);
  menu->addItem("Language")->setSubmenu(languages);
  menu->addItem("Quit Tavrin", "quit")->setTarget(&app);
  menus.openAtRootPixel(*menu, 300, 200);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
  View* language = menus.window()->contentView()->viewWithIdentifier("menu-item-0");
  ASSERT_NE(language, nullptr);
  // Only the pointer moves here and no button is pressed, so the submenu has to open from hovering
  // alone.
  movePointer(rootPointOf(*language));
  ASSERT_TRUE(pumpUntil([&] { return menus.submenuWindow() && mapped(*menus.submenuWindow()); }))
      << "the submenu never opened";
  pump(0.1);
  writePNG(screenshot(person_->root()), (outputFolder() / "menu-submenu.png").string());
  // Moving on to another row closes the list.
  movePointer(rootPointOf(*menus.window()->contentView()->viewWithIdentifier("menu-item-1")));
  EXPECT_TRUE(pumpUntil([&] { return menus.submenuWindow() == nullptr; })) << "the submenu stayed open";
  movePointer(rootPointOf(*language));
  ASSERT_TRUE(pumpUntil([&] { return menus.submenuWindow() && mapped(*menus.submenuWindow()); }));
  // Submenu rows have a prefix of their own, so they cannot be confused with the rows of the main
  // menu, which is still open.
  View* tamil = menus.submenuWindow()->contentView()->viewWithIdentifier("submenu-item-1");
  ASSERT_NE(tamil, nullptr);
  click(*tamil);
  EXPECT_TRUE(pumpUntil([&] { return picked == "Tamil"; })) << "the choice did not act";
  // A choice in the submenu must close the whole menu, not just the list it was made in.
  EXPECT_TRUE(pumpUntil([&] { return !menus.isOpen(); }));
  EXPECT_EQ(app.count("quit"), 0);
}

// The same submenus with the keyboard alone: Down walks the usable rows (a
// dimmed one is passed over), Right opens the row's submenu and enters it,
// Left and Escape come back out with the menu still open, Return on the row
// enters it too and Return on a choice acts; Escape on the menu closes it.
TEST_F(XWindowServerTest, TheKeyboardWalksAMenuAndItsSubmenus) {
  XPopUpMenu menus(*server_);
  ActionHandlers app;
  std::string picked;
  app.on("pick", [&picked](UIObject* sender) {
    if (auto* item = dynamic_cast<MenuItem*>(sender)) picked = item->title();
  });
  app.on("quit", [](UIObject*) {});
  auto menu = std::make_shared<Menu>();
  menu->autoenablesItems = false;
  menu->addItem("Ready")->setEnabled(false);
  auto languages = std::make_shared<Menu>();
  languages->addItem("English", "pick")->setTarget(&app);
  languages->addItem("Tamil", "pick")->setTarget(&app);
  menu->addItem("Language")->setSubmenu(languages);
  menu->addItem("Quit Tavrin", "quit")->setTarget(&app);
  menus.openAtRootPixel(*menu, 300, 200);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
  pump(0.1);
  auto submenuShown = [&] { return menus.submenuWindow() && mapped(*menus.submenuWindow()); };

  key(XK_Down);  // past the dimmed header, onto Language
  key(XK_Right);
  ASSERT_TRUE(pumpUntil(submenuShown)) << "Right did not open the submenu";
  key(XK_Left);
  ASSERT_TRUE(pumpUntil([&] { return menus.submenuWindow() == nullptr; })) << "Left did not close the submenu";
  EXPECT_TRUE(menus.isOpen());
  key(XK_Right);
  ASSERT_TRUE(pumpUntil(submenuShown));
  key(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return menus.submenuWindow() == nullptr; })) << "Escape did not close the submenu";
  // The extra turn gives a wrongly closing main menu time to show it; checked at once, isOpen()
  // could still be true.
  pump(0.1);
  EXPECT_TRUE(menus.isOpen()) << "Escape in the submenu closes only the submenu";
  key(XK_Return);  // still on Language: into its submenu
  ASSERT_TRUE(pumpUntil(submenuShown)) << "Return did not open the submenu";
  key(XK_Down);  // English, then Tamil
  key(XK_Return);
  EXPECT_TRUE(pumpUntil([&] { return picked == "Tamil"; })) << "the keyboard's choice did not act: " << picked;
  EXPECT_TRUE(pumpUntil([&] { return !menus.isOpen(); }));
  EXPECT_EQ(app.count("quit"), 0);

  // The same Menu object is opened a second time after it was closed by a choice. No row is marked
  // yet, so Up goes straight to the last one, and Escape there must close the menu without running
  // "quit".
  menus.openAtRootPixel(*menu, 300, 200);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
  pump(0.1);
  key(XK_Up);  // round to the last row: Quit
  key(XK_Escape);
  EXPECT_TRUE(pumpUntil([&] { return !menus.isOpen(); })) << "Escape did not close the menu";
  EXPECT_EQ(app.count("quit"), 0);
}

// The status header, a styled title: its hint on a second line under the
// headline and its dot in the tone's colour.
TEST_F(XWindowServerTest, AStyledMenuTitleKeepsItsSecondLineAndItsColours) {
  XPopUpMenu menus(*server_);
  auto menu = std::make_shared<Menu>();
  AttributedText header;
  header.append("●  ", TextAttributes{Font::system(11), Color::srgb(0, 0.8, 0)});
  header.append("Ready", TextAttributes{Font::system(14, FontWeight::semibold), Color::black()});
  header.append("\n      Tap Right Super to dictate", TextAttributes{Font::system(12), Color::srgb(0.4, 0.4, 0.4)});
  ActionHandlers app;
  app.on("statusClicked", [](UIObject*) {});
  menu->addItem("Ready", "statusClicked")->setAttributedTitle(header);
  menu->itemAt(0)->setTarget(&app);
  menu->addItem("Quit Tavrin", "quit");
  menus.openAtRootPixel(*menu, 300, 200);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); }));
  pump(0.2);
  View* row = menus.window()->contentView()->viewWithIdentifier("menu-item-0");
  ASSERT_NE(row, nullptr);
  // Two lines cannot be lower than twice the headline's 14 points, so a row under 28 means that
  // the line break was lost.
  EXPECT_GE(row->frame().height(), 2 * 14.0) << "the hint shares the headline's line";
  XWindowHost* host = shown(*menus.window());
  ASSERT_NE(host, nullptr);
  const Bitmap picture = screenshot(host->id());
  writePNG(picture, (outputFolder() / "menu-styled-header.png").string());
  bool green = false;
  for (int y = 0; y < picture.pixelHeight() && !green; ++y) {
    for (int x = 0; x < picture.pixelWidth() && !green; ++x) {
      const auto p = picture.pixel(x, y);
      // The dot's colour has green at 0.8, about 204 of 255, with no red or blue, and passes all
      // three limits. The black headline and the grey hint, at about 102 in each channel, fail on
      // green.
      green = p.g > 150 && p.r < 90 && p.b < 90;
    }
  }
  EXPECT_TRUE(green) << "the dot has no tone colour";
  // Closed by hand because the menu and the handlers are destroyed before `menus`, which was
  // declared first.
  menus.close();
}

TEST_F(XWindowServerTest, ATransientPopoverTakesClicksInsideAndClosesOnAPressElsewhere) {
  auto window = controlsWindow();
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(shown(*window));
  auto content = std::make_shared<View>(Rect(0, 0, 200, 80));
  content->layer().backgroundColor = Color::white();
  auto inner = std::make_shared<Switch>();
  inner->setFrame(Rect(20, 30, 38, 22));
  inner->setTarget(&actions_);
  inner->setAction("flip");
  content->addSubview(inner);
  Popover popover;
  popover.behavior = PopoverBehavior::transient;
  popover.setContentViewController(std::make_shared<ViewController>(content));
  popover.show(button_->bounds(), button_.get(), RectEdge::minY);
  XWindowHost* host = shown(*popover.window());
  ASSERT_NE(host, nullptr);
  XWindowAttributes a{};
  XGetWindowAttributes(person_->get(), host->id(), &a);
  // The popover is placed by the toolkit relative to its button, so a window manager must leave it
  // alone.
  EXPECT_EQ(a.override_redirect, True);
  pump(0.1);
  writePNG(screenshot(host->id()), (outputFolder() / "popover.png").string());

  // The keyboard reaches the popover: Tab focuses its switch with a ring.
  const Bitmap before = screenshot(host->id());
  key(XK_Tab);
  ASSERT_TRUE(pumpUntil([&] { return popover.window()->firstResponder() == inner.get(); }));
  pump(0.1);
  EXPECT_TRUE(ringBeside(*inner, before));

  click(*inner);
  // The window's own switch sends the same action, but the click goes to the one in the popover.
  // The popover must stay open after a press inside it.
  ASSERT_TRUE(pumpUntil([&] { return actions_.count("flip") == 1; }));
  EXPECT_TRUE(popover.isShown());
  click(Point{1000, 740});
  EXPECT_TRUE(pumpUntil([&] { return !popover.isShown(); }));
  // Checked apart from isShown(): the popover's own state and the removal of its window from the X
  // server are two steps, and the second must follow too.
  EXPECT_TRUE(pumpUntil([&] { return !mapped(*popover.window()); }));
}

TEST_F(XWindowServerTest, TheStatusItemsOwnWindowStaysOffTheScreenTheTrayShowsTheItem) {
  auto item = StatusBar::system().statusItem(StatusItemLength::variable);
  auto window = std::make_unique<Window>(Rect(10, 10, 100, 50), WindowStyle::titled);
  window->orderFront();
  // An ordinary window is shown first, which proves that the server does host windows and has had
  // its turn, so the missing host for the status item's window means something.
  ASSERT_TRUE(shown(*window));
  EXPECT_EQ(server_->hostFor(*item->window()), nullptr);
  StatusBar::system().removeStatusItem(item.get());
}

TEST(XScreenLayoutScale, DotsPerInchGoToTheNearestSupportedScale) {
  struct Case {
    double dpi;
    double scale;
  };
  // The step lies at 144, one and a half times 96: 143 still gives 1 and 144 gives 2. A triple
  // density of 288 stays at 2, and 0 falls back to 1.
  for (Case c : {Case{96, 1}, Case{120, 1}, Case{143, 1}, Case{144, 2}, Case{192, 2}, Case{288, 2}, Case{0, 1}}) {
    EXPECT_EQ(backingScaleForDpi(c.dpi), c.scale) << c.dpi;
  }
  EXPECT_EQ(xftDpi("Xft.antialias:\t1\nXft.dpi:\t192\n"), 192.0);
  EXPECT_EQ(xftDpi("Xft.dpi: lots\n"), std::nullopt);
  EXPECT_EQ(xftDpi("Xcursor.size: 24\n"), std::nullopt);
}

class XWindowServerHiDpiTest : public XWindowFixture {
 protected:
  // SetUp() calls this before the window server starts, so the resource is already on the root
  // window when the server connects. The XSync makes sure that the request has arrived by then.
  void beforeServer() override {
    const std::string resources = "Xft.dpi:\t192\n";
    XChangeProperty(person_->get(), person_->root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(person_->get(), False);
  }
};

TEST_F(XWindowServerHiDpiTest, XftDpiGivesTwiceTheBackingScaleAndWorkAreaChangesAreAnnounced) {
  auto main = Screen::mainScreen();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->backingScaleFactor, 2.0);
  // Screens are measured in points: 1024 by 768 pixels at scale 2 are 512 by 384. In the same way
  // the window of 100 by 50 points below becomes 200 by 100 pixels.
  EXPECT_EQ(main->frame, Rect(0, 0, 512, 384));
  auto window = std::make_unique<Window>(Rect(10, 10, 100, 50), WindowStyle::titled | WindowStyle::fullSizeContentView);
  window->orderFront();
  XWindowHost* host = shown(*window);
  ASSERT_NE(host, nullptr);
  XWindowAttributes a{};
  XGetWindowAttributes(person_->get(), host->id(), &a);
  EXPECT_EQ(a.width, 200);
  EXPECT_EQ(a.height, 100);

  // A panel appears along the top: the visible frame shrinks and observers hear of it.
  int told = 0;
  int token = Screen::addObserver([&told] { ++told; });
  // Left, top, width and height in pixels. Xlib takes 32-bit property data as an array of long,
  // whatever the size of a long is.
  long area[4] = {0, 60, 1024, 708};
  XChangeProperty(person_->get(), person_->root(), person_->atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(area), 4);
  XSync(person_->get(), False);
  EXPECT_TRUE(pumpUntil([&] { return told > 0; }));
  Screen::removeObserver(token);
  // The 60 pixels kept free at the top are 30 points, which leaves 384 - 30 = 354. As y points up,
  // the origin stays at 0 and only the height shrinks.
  EXPECT_EQ(Screen::mainScreen()->visibleFrame, Rect(0, 0, 512, 354));
}

}  // namespace
}  // namespace tavrin::platform::x11
