// The status item in an X system tray (a tray of the test's own that embeds
// the icon) with the application's quick controls and status menu on a
// private Xvfb, clicked by a person through XTest: with the controls open a
// right click on the icon closes them and opens the menu, a click elsewhere
// (either button) only closes them, and a left click on the icon closes
// them for good. The menu's rows show a long value apart from its title.
#include <gtest/gtest.h>

#include "app/desktop_status_item.h"
#include "app/app_assembly.h"
#include "controller/quick_controls.h"
#include "controller/status_presenter.h"
#include "platform/ui/png.h"
#include "platform/ui/text_layout.h"
#include "platform/x11/x_pop_up_menu.h"
#include "platform_x11/test_tray.h"
#include "real_desktop_app_fixture.h"

namespace tavrin::testing {
namespace {

class StatusItemOnScreenTest : public RealDesktopAppFixture {
 protected:
  StatusItemOnScreenTest() : RealDesktopAppFixture("1024x768x24") {}

  void SetUp() override {
    RealDesktopAppFixture::SetUp();
    if (HasFatalFailure()) return;
    assemble({"tavrin"}, "test.status.item.on.screen");
    controller_->presenter().createStatusItem();
    tray_ = std::make_unique<TestTray>(xvfb_.display());
    menus_ = std::make_unique<platform::x11::XPopUpMenu>(*server_);
    auto* menus = menus_.get();
    shown_ = DesktopStatusItem::show(
        *controller_->presenter().statusItem(), [this] { return controller_->presenter().platformMenu(); },
        xvfb_.display(), [menus](platform::Menu& m, int x, int y) { menus->openAtRootPixel(m, x, y); });
    server_->setPressThroughObserver([this](unsigned b, int x, int y) { shown_->pressedThrough(b, x, y); });
    const ::Window icon = tray_->takeDockRequest([this] { pump(0.01); });
    ASSERT_NE(icon, 0U) << "the icon never asked to dock";
    tray_->embed(icon);
    icon_ = icon;
    pump(0.2);
  }

  void TearDown() override {
    if (server_) server_->setPressThroughObserver(nullptr);
    shown_.reset();
    menus_.reset();
    tray_.reset();
    RealDesktopAppFixture::TearDown();
  }

  // The root pixel at the middle of the icon.
  platform::Point iconMiddle() {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(person_->get(), icon_, person_->root(), 11, 11, &x, &y, &child);
    return {double(x), double(y)};
  }

  void press(platform::Point at, unsigned button) {
    movePointer(at);
    XTestFakeButtonEvent(person_->get(), button, True, CurrentTime);
    XTestFakeButtonEvent(person_->get(), button, False, CurrentTime);
    XSync(person_->get(), False);
  }

  QuickControls& quick() { return assembly_->quickControls(); }
  bool controlsOnScreen() { return quick().shown() && mapped(*quick().popover()->window()); }

  void openControls() {
    press(iconMiddle(), 1);
    ASSERT_TRUE(pumpUntil([&] { return controlsOnScreen(); })) << "a left click on the icon opened no controls";
    pump(0.2);
  }

  std::unique_ptr<TestTray> tray_;
  std::unique_ptr<platform::x11::XPopUpMenu> menus_;
  std::unique_ptr<DesktopStatusItem> shown_;
  ::Window icon_ = 0;
};

TEST_F(StatusItemOnScreenTest, WithTheControlsOpenARightClickOnTheIconOpensTheMenuAndOneElsewhereOnlyClosesThem) {
  const std::string longName = "Very Long Microphone Name of a USB Audio Interface (Analog Stereo)";
  controller_->setMicrophone("usb-long", longName);
  openControls();
  if (HasFatalFailure()) return;
  press(iconMiddle(), 3);
  EXPECT_TRUE(pumpUntil([&] { return menus_->isOpen() && mapped(*menus_->window()); }))
      << "a right click on the icon opened no menu";
  EXPECT_FALSE(quick().shown()) << "the controls stayed open under the menu";
  pump(0.2);
  // The long value and its title side by side with room between them.
  const platform::Font font = platform::Font::system(14);
  const double needed = platform::TextLayout("Microphone", font).size().width + 24 +
                        platform::TextLayout(longName, font).size().width;
  EXPECT_GT(menus_->window()->frame().width(), needed) << "the value cannot fit beside its title";
  platform::View* row = nullptr;
  for (int i = 0; i < 20 && row == nullptr; ++i) {
    platform::View* v = viewWithIdentifier(*menus_->window()->contentView(), "menu-item-" + std::to_string(i));
    const auto& items = controller_->presenter().platformMenu()->items();
    if (v && std::size_t(i) < items.size() && items[std::size_t(i)]->identifier() == "microphone") row = v;
  }
  ASSERT_NE(row, nullptr);
  platform::writePNG(screenshot(person_->root()), (outputFolder() / "status-menu-over-closed-controls.png").string());
  // Highlighted, the value stays where it was.
  movePointer(rootPointOf(*row));
  pump(0.4);
  platform::writePNG(screenshot(person_->root()), (outputFolder() / "status-menu-value-row-highlighted.png").string());
  key(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !menus_->isOpen(); }));

  for (unsigned button : {1U, 3U}) {
    SCOPED_TRACE(button);
    openControls();
    if (HasFatalFailure()) return;
    press(platform::Point{700, 500}, button);
    EXPECT_TRUE(pumpUntil([&] { return !quick().shown(); })) << "a click elsewhere left the controls open";
    pump(0.3);
    EXPECT_FALSE(menus_->isOpen()) << "a click elsewhere opened the menu";
  }

  // The icon's own left click closes them, and nothing opens them again.
  openControls();
  if (HasFatalFailure()) return;
  press(iconMiddle(), 1);
  EXPECT_TRUE(pumpUntil([&] { return !quick().shown(); }));
  pump(0.5);
  EXPECT_FALSE(quick().shown()) << "the release on the icon opened the controls again";
}

// A press that closes the controls while its button is already up again (its
// release reached the desktop before the controls let the pointer go, as on
// a loaded machine) leaves the pointer free: nothing waits for a release that
// will not come, holding every click on the desktop meanwhile.
TEST_F(StatusItemOnScreenTest, APressThatClosedTheControlsAfterItsButtonCameUpLeavesThePointerFree) {
  openControls();
  if (HasFatalFailure()) return;
  // Such a press as the controls receive it; no button is down on the desktop.
  const ::Window controls = server_->hostFor(*quick().popover()->window())->id();
  XEvent event{};
  event.xbutton.type = ButtonPress;
  event.xbutton.window = controls;
  event.xbutton.root = person_->root();
  event.xbutton.button = Button1;
  event.xbutton.same_screen = True;
  event.xbutton.x = -100;
  event.xbutton.y = -100;
  event.xbutton.x_root = 700;
  event.xbutton.y_root = 500;
  XSendEvent(person_->get(), controls, False, ButtonPressMask, &event);
  XSync(person_->get(), False);
  ASSERT_TRUE(pumpUntil([&] { return !quick().shown(); })) << "the press closed nothing";
  pump(0.2);
  // Another program can take the pointer: no one holds it.
  const int taken =
      XGrabPointer(person_->get(), person_->root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                   CurrentTime);
  EXPECT_EQ(taken, GrabSuccess) << "the pointer is still held, waiting for a release";
  if (taken == GrabSuccess) XUngrabPointer(person_->get(), CurrentTime);
  XSync(person_->get(), False);
  // The controls open and close again as before.
  openControls();
  if (HasFatalFailure()) return;
  press(platform::Point{700, 500}, 1);
  EXPECT_TRUE(pumpUntil([&] { return !quick().shown(); })) << "a click elsewhere left the controls open";
}

}  // namespace
}  // namespace tavrin::testing
