// The quick controls on an X desktop whose panel takes a strip of the screen
// (the window manager's _NET_WORKAREA): opened from a tray icon in any
// corner, the controls and the Language list they open stay inside the
// work area, clear of the panel and the screen's edges.
#include <gtest/gtest.h>

#include "app/app_assembly.h"
#include "controller/quick_controls.h"
#include "controller/status_presenter.h"
#include "models/dictation_models.h"
#include "platform/ui/png.h"
#include "platform/x11/x_pop_up_menu.h"
#include "real_desktop_app_fixture.h"

namespace tavrin::testing {
namespace {

// Drives the quick controls through the fixture's clicks and keys, then judges them by window
// geometry, selected language, keyboard focus and screenshots. Before the controls open, a test
// sets the work area and then places the status item, so the popover has both to position itself
// by. SetUp has the application assembled and the status item made by then. The first two tests
// also keep an XPopUpMenu alive, through which they find the Language list's window and learn
// whether it is open. Positions are compared in root pixels, while the platform's own frames count
// y upwards, so the helpers convert between the two.
constexpr int kScreenWidth = 1280, kScreenHeight = 900, kPanel = 32, kIcon = 24;

// A rectangle in root pixels, with its origin at the top left and y growing downwards. All zeros
// stands for a window that is not shown.
struct Pixels {
  int x = 0, y = 0, width = 0, height = 0;
};

class QuickControlsOnScreenTest : public RealDesktopAppFixture {
 protected:
  // The size must agree with kScreenWidth and kScreenHeight, because the icon positions and the y
  // conversion in setWorkArea are worked out from those constants.
  QuickControlsOnScreenTest() : RealDesktopAppFixture("1280x900x24") {}

  // A fatal assertion in the base SetUp returns from that function alone, so its failure is
  // checked here before anything is assembled on top of it.
  void SetUp() override {
    RealDesktopAppFixture::SetUp();
    if (HasFatalFailure()) return;
    assemble({"tavrin"}, "test.quick.controls.on.screen");
    controller_->presenter().createStatusItem();
    ASSERT_NE(controller_->presenter().statusItem(), nullptr);
  }

  // The window manager's work area, as a panel's strut makes it.
  void setWorkArea(const Pixels& area) {
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits. An
    // array of int would be misread there.
    long value[4] = {area.x, area.y, area.width, area.height};
    XChangeProperty(person_->get(), person_->root(), person_->atom("_NET_WORKAREA"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(value), 4);
    XSync(person_->get(), False);
    // The same area with y counted from the bottom. A bottom panel gives {0, 0, 1280, 868}, so y
    // is 900 - 0 - 868 = 32; a top panel gives {0, 32, 1280, 868}, so y is 0.
    const platform::Rect visible(area.x, kScreenHeight - area.y - area.height, area.width, area.height);
    // The property is set over the person's connection, and the application learns of it while the
    // loop is pumped. Opening the controls sooner could place them by the previous work area.
    ASSERT_TRUE(pumpUntil([&] {
      auto main = platform::Screen::mainScreen();
      return main && main->visibleFrame == visible;
    })) << "the work area never reached the screens";
  }

  // The status item stands where the tray shows its icon (root pixels).
  void placeIcon(int x, int y) {
    // A frame starts at its bottom left corner, so the point converted is the icon's lower edge: y
    // = 872 gives root row 896.
    const platform::Point bottomLeft = server_->layout().toGlobal(x, y + kIcon);
    controller_->presenter().statusItem()->window()->setFrame(platform::Rect(bottomLeft.x, bottomLeft.y, kIcon, kIcon));
  }

  // Gives zeros when the window has no shown host, which inside() rejects by its width.
  Pixels geometry(const platform::Window& window) {
    platform::x11::XWindowHost* host = shown(window);
    if (host == nullptr) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XWindowAttributes a{};
    XGetWindowAttributes(person_->get(), host->id(), &a);
    // The x and y in the attributes are relative to the parent window, so the window's own origin
    // is translated to the root instead.
    XTranslateCoordinates(person_->get(), host->id(), person_->root(), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  // Touching an edge counts as inside: with a work area 868 high from y = 0, a window at y = 668
  // may be 200 high but not 201.
  static bool inside(const Pixels& p, const Pixels& area) {
    return p.width > 0 && p.x >= area.x && p.y >= area.y && p.x + p.width <= area.x + area.width &&
           p.y + p.height <= area.y + area.height;
  }
};

std::string describe(const Pixels& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) + "x" +
         std::to_string(p.height);
}

TEST_F(QuickControlsOnScreenTest, TheControlsAndTheLanguageListStayInsideTheWorkAreaFromEveryCorner) {
  platform::x11::XPopUpMenu menus(*server_);
  menus.presentPopUps();
  struct Case {
    const char* name;
    Pixels area;
    int iconX, iconY;  // the icon in the panel's strip, at the screen's corner
  };
  // 1254 and 872. The bottom panel covers rows 868 to 899, and the icon fills 872 to 895 within
  // it.
  const int right = kScreenWidth - kIcon - 2, bottom = kScreenHeight - kIcon - 4;
  const std::vector<Case> cases = {
      {"bottom panel, right corner", {0, 0, kScreenWidth, kScreenHeight - kPanel}, right, bottom},
      {"bottom panel, left corner", {0, 0, kScreenWidth, kScreenHeight - kPanel}, 2, bottom},
      {"top panel, right corner", {0, kPanel, kScreenWidth, kScreenHeight - kPanel}, right, 4},
      {"top panel, left corner", {0, kPanel, kScreenWidth, kScreenHeight - kPanel}, 2, 4},
      {"right panel, bottom corner", {0, 0, kScreenWidth - kPanel, kScreenHeight}, kScreenWidth - kIcon - 4, bottom},
      {"left panel, top corner", {kPanel, 0, kScreenWidth - kPanel, kScreenHeight}, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setWorkArea(c.area);
    placeIcon(c.iconX, c.iconY);
    QuickControls& quick = assembly_->quickControls();
    quick.show();
    ASSERT_TRUE(quick.shown());
    platform::Panel* panel = quick.popover()->window();
    ASSERT_NE(panel, nullptr);
    // Lets the popover settle, so that its final place is measured.
    pump(0.2);
    const Pixels controls = geometry(*panel);
    EXPECT_TRUE(inside(controls, c.area)) << "quick controls at " << describe(controls);

    platform::View* language = viewWithIdentifier(*panel->contentView(), "language");
    ASSERT_NE(language, nullptr);
    click(*language);
    ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); })) << "the Language list never opened";
    pump(0.1);
    const Pixels list = geometry(*menus.window());
    EXPECT_TRUE(inside(list, c.area)) << "Language list at " << describe(list);
    // True for the first case alone: the right panel's icon stands at x = 1252, not 1254. One
    // picture is written.
    if (c.iconX == right && c.iconY == bottom) {
      platform::writePNG(screenshot(person_->root()), (outputFolder() / "quick-controls-language-corner.png").string());
    }
    // The list is dismissed before the controls are closed, so the next case starts with neither
    // open.
    key(XK_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !menus.isOpen(); }));
    quick.close();
    pumpUntil([&] { return !quick.shown(); }, 1);
  }
}

// Choosing a language in the list the controls open closes them; a list
// dismissed without a choice leaves them open, and Escape or a press
// elsewhere still closes them after it.
TEST_F(QuickControlsOnScreenTest, ChoosingALanguageClosesTheControlsAndEscapeOrAPressElsewhereStillCloseThem) {
  platform::x11::XPopUpMenu menus(*server_);
  menus.presentPopUps();
  setWorkArea({0, 0, kScreenWidth, kScreenHeight - kPanel});
  placeIcon(kScreenWidth - kIcon - 2, kScreenHeight - kIcon - 4);
  QuickControls& quick = assembly_->quickControls();
  // An assertion that fails in here leaves just the lambda, which is why the caller tests
  // HasFatalFailure() before going on.
  auto openLanguageList = [&] {
    quick.show();
    ASSERT_TRUE(quick.shown());
    ASSERT_TRUE(pumpUntil([&] { return mapped(*quick.popover()->window()); }));
    platform::View* language = viewWithIdentifier(*quick.popover()->window()->contentView(), "language");
    ASSERT_NE(language, nullptr);
    click(*language);
    ASSERT_TRUE(pumpUntil([&] { return menus.isOpen() && mapped(*menus.window()); })) << "the Language list never opened";
    pump(0.1);
  };
  enum class Close { chooseLanguage, escape, pressElsewhere };
  for (Close how : {Close::chooseLanguage, Close::escape, Close::pressElsewhere}) {
    SCOPED_TRACE(int(how));
    openLanguageList();
    if (HasFatalFailure()) return;
    if (how == Close::chooseLanguage) {
      const std::string before = controller_->language();
      const auto choices = assembly_->models().languages().choices();
      platform::View* other = nullptr;
      // Item identifiers carry the index in choices. With the current language at index 0, that
      // one is skipped and "menu-item-1" is clicked.
      for (std::size_t i = 0; i < choices.size() && other == nullptr; ++i) {
        if (choices[i].code == before) continue;
        other = viewWithIdentifier(*menus.window()->contentView(), "menu-item-" + std::to_string(i));
      }
      ASSERT_NE(other, nullptr) << "the Language list offers one language only";
      click(*other);
      ASSERT_TRUE(pumpUntil([&] { return !menus.isOpen(); }));
      EXPECT_NE(controller_->language(), before) << "the language did not change";
      EXPECT_TRUE(pumpUntil([&] { return !quick.shown(); }, 2)) << "the controls stayed open after the choice";
    } else {
      // The list goes first and the controls stay.
      key(XK_Escape);
      ASSERT_TRUE(pumpUntil([&] { return !menus.isOpen(); }));
      // Time for a wrongful close to happen; checked at once, the controls could still be shown
      // and the fault missed.
      pump(0.3);
      EXPECT_TRUE(quick.shown()) << "dismissing the list closed the controls";
      if (how == Close::escape) {
        key(XK_Escape);
      } else {
        // Far to the left of the controls, which open from the icon at x = 1254.
        click(platform::Point{100, 300});
      }
      EXPECT_TRUE(pumpUntil([&] { return !quick.shown(); }, 2)) << "the controls stayed open";
    }
    quick.close();
    // Waits for the window to be unmapped, since openLanguageList takes a mapped window as the
    // sign that the controls are up. One left from this round would satisfy it too early.
    pumpUntil([&] { return !mapped(*quick.popover()->window()); }, 1);
  }
}

// The quick controls hold the keyboard while open: Tab walks their rows,
// the row reached shows its ring.
TEST_F(QuickControlsOnScreenTest, TabWalksTheRowsAndTheFocusedOneShowsItsRing) {
  setWorkArea({0, 0, kScreenWidth, kScreenHeight - kPanel});
  placeIcon(kScreenWidth - kIcon - 2, kScreenHeight - kIcon - 4);
  QuickControls& quick = assembly_->quickControls();
  quick.show();
  ASSERT_TRUE(quick.shown());
  platform::Window& window = *quick.popover()->window();
  platform::x11::XWindowHost* host = shown(window);
  ASSERT_NE(host, nullptr);
  pump(0.3);
  // Taken before the first Tab, as the picture both later shots are compared with.
  const platform::Bitmap before = screenshot(host->id());
  std::vector<platform::View*> reached;
  platform::Bitmap shot;
  for (int i = 0; i < 2; ++i) {
    key(XK_Tab);
    pump(0.15);
    reached.push_back(window.firstResponder());
    ASSERT_NE(reached.back(), nullptr) << "Tab " << i << " gave nothing the focus";
    shot = screenshot(host->id());
    EXPECT_GT(changedAround(*reached.back(), before, shot), 20) << "no ring after Tab " << i;
  }
  EXPECT_NE(reached[0], reached[1]) << "the second Tab stayed where the first went";
  // After the loop, shot holds the picture from the second Tab. No change from before around the
  // first row means its ring is gone.
  EXPECT_EQ(changedAround(*reached[0], before, shot, reached[1]), 0) << "the first ring stayed";
  platform::writePNG(shot, (outputFolder() / "quick-controls-focus-ring.png").string());
  quick.close();
  pumpUntil([&] { return !mapped(window); }, 1);
}

}  // namespace
}  // namespace tavrin::testing
