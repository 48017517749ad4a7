// The settings window of a preview run on a 2x X screen, as a person meets
// it: it looks as the settings snapshot renderer draws it, a click on a
// switch flips the switch and its preference in the preview domain, and Tab
// and Shift+Tab walk the window's key view loop.
#include <gtest/gtest.h>

#include <set>

#include "platform/desktop/workspace.h"
#include "platform/ui/png.h"
#include "platform/ui/render.h"
#include "platform/x11/x_pop_up_menu.h"
#include "real_desktop_app_fixture.h"
#include "settings/settings_snapper.h"
#include "shortcut/dictation_shortcuts.h"
#include "shortcut/shortcut_spec.h"
#include "ui_kit/settings_controls.h"

namespace tavrin::testing {
namespace {

const std::vector<std::string> kPreview = {"tavrin", "--settings-preview"};

class SettingsWindowOnScreenTest : public RealDesktopAppFixture {
 protected:
  SettingsWindowOnScreenTest() : RealDesktopAppFixture("2048x1536x24", 2) {}

  void SetUp() override {
    RealDesktopAppFixture::SetUp();
    if (HasFatalFailure()) return;
    assemble(kPreview, Dictation::previewDomainFor(kPreview));
    controller_->services.windows.showSettings();
    host_ = shown(*settings().window());
    ASSERT_NE(host_, nullptr) << "the settings window never came on screen";
    pump(0.3);
  }

  SettingsWindow& settings() { return assembly_->settings().window(); }
  platform::Window& window() { return *settings().window(); }

  platform::x11::XWindowHost* host_ = nullptr;
};

TEST_F(SettingsWindowOnScreenTest, ItLooksAsTheSnapshotRendererDrawsIt) {
  ASSERT_EQ(server_->layout().scale, 2.0);
  const platform::Bitmap shot = screenshot(host_->id());
  // 880 x 600 points of content under the title bar, in 2x pixels.
  EXPECT_EQ(shot.pixelWidth(), 1760);
  EXPECT_EQ(shot.pixelHeight(), 2 * (600 + 28));
  platform::writePNG(shot, (outputFolder() / "settings-x-server-2x.png").string());

  SettingsSnapper snapper(outputFolder(), std::nullopt);
  std::string error;
  ASSERT_TRUE(snapper.snapWindow(window(), "settings-snapshot-renderer-2x", error)) << error;
  auto drawn = platform::readPNGFile((outputFolder() / "settings-snapshot-renderer-2x.png").string(), 2.0);
  ASSERT_TRUE(drawn);
  const auto difference = compare(shot, *drawn, 8);
  EXPECT_LT(difference.shareOff, 0.005) << "largest difference " << difference.largest;
}

TEST_F(SettingsWindowOnScreenTest, AClickOnASwitchFlipsItAndItsPreferenceInThePreviewDomain) {
  struct Case {
    const char* page;
    const char* id;
    const char* key;
    bool before;
  };
  const Case cases[] = {
      {"General", "showResultText", "showResultText", true},
      {"Text", "history", "historyEnabled", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(settings().selectPage(c.page));
    pump(0.2);
    LimeSwitch* control = settings().registry().switchControl(c.id);
    ASSERT_NE(control, nullptr);
    ASSERT_EQ((control->state() == platform::ControlState::on), c.before);
    EXPECT_FALSE(controller_->preferences.storedBool(c.key).has_value()) << "nothing stored before the click";
    scrollDownTo(*control);
    ASSERT_TRUE(inSight(*control)) << "the wheel did not bring the switch into sight";
    click(*control);
    EXPECT_TRUE(pumpUntil([&] { return controller_->preferences.storedBool(c.key) == !c.before; }))
        << "the preference did not change";
    EXPECT_EQ((control->state() == platform::ControlState::on), !c.before);
    // The file of the preview domain holds it, as the next preview run reads it.
    const platform::Preferences again(Dictation::previewDomainFor(kPreview), home_ / "prefs");
    EXPECT_EQ(again.storedBool(c.key), !c.before);
  }
  pump(0.2);
  platform::writePNG(screenshot(host_->id()), (outputFolder() / "settings-after-switch-click.png").string());
}

TEST_F(SettingsWindowOnScreenTest, TabAndShiftTabWalkTheKeyViewLoopInOrder) {
  auto walk = [&](unsigned modifiers) {
    key(XK_Tab, modifiers);
    pumpUntil([] { return false; }, 0.05);
    return window().firstResponder();
  };
  platform::View* first = walk(0);
  ASSERT_NE(first, nullptr) << "Tab gave nothing the focus";
  std::vector<platform::View*> stops = {first};
  for (int i = 0; i < 80; ++i) {
    platform::View* next = walk(0);
    ASSERT_NE(next, nullptr);
    if (next == first) break;
    stops.push_back(next);
  }
  ASSERT_EQ(window().firstResponder(), first) << "Tab never came back round";
  ASSERT_GE(stops.size(), 3U);
  // Each stop is the one the loop names after the one before, each once.
  EXPECT_EQ(std::set<platform::View*>(stops.begin(), stops.end()).size(), stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) {
    EXPECT_EQ(stops[i]->nextValidKeyView(), stops[(i + 1) % stops.size()]) << "stop " << i;
    EXPECT_TRUE(stops[i]->canBecomeKeyView()) << "stop " << i;
  }
  // Shift+Tab goes back the same way.
  for (std::size_t i = stops.size(); i-- > 0;) {
    EXPECT_EQ(walk(ShiftMask), stops[i]) << "back to stop " << i;
  }
}

// Keyboard focus is seen: each Tab draws the ring round the control it
// reached and takes it from the one before; a click puts the picture back.
TEST_F(SettingsWindowOnScreenTest, TabDrawsTheFocusRingRoundTheFocusedControlAndAClickTakesItAway) {
  const platform::Bitmap before = screenshot(host_->id());
  std::vector<platform::View*> reached;
  platform::Bitmap shot;
  for (int i = 0; i < 3; ++i) {
    key(XK_Tab);
    pump(0.15);
    reached.push_back(window().firstResponder());
    ASSERT_NE(reached.back(), nullptr) << "Tab " << i << " gave nothing the focus";
    shot = screenshot(host_->id());
    EXPECT_GT(changedAround(*reached.back(), before, shot), 40) << "no ring after Tab " << i;
    if (i > 0) {
      EXPECT_EQ(changedAround(*reached[i - 1], before, shot, reached[i]), 0) << "the ring stayed after Tab " << i;
    }
  }
  platform::writePNG(shot, (outputFolder() / "settings-focus-ring-2x.png").string());
  // The screen shows what the renderer draws, ring included.
  const auto difference = compare(shot, platform::renderView(*window().frameView(), 2.0), 8);
  EXPECT_LT(difference.shareOff, 0.005) << "largest difference " << difference.largest;

  const platform::Rect f = window().frame();
  // A press on the title bar: the pointer took over.
  click(server_->layout().toRoot(platform::Point{f.midX(), f.maxY() - platform::Window::kTitlebarHeight / 2}));
  pump(0.2);
  EXPECT_EQ(changedAround(*reached.back(), before, screenshot(host_->id())), 0) << "the ring stayed after a click";
}

// A menu button of the settings window pops its menu on screen under itself,
// and a click on an item does what it says: "Show saved recordings folder"
// hands the folder's address to the desktop's opener.
TEST_F(SettingsWindowOnScreenTest, AMenuButtonPopsItsMenuUnderItselfAndItsItemActs) {
  platform::x11::XPopUpMenu menus(*server_);
  menus.presentPopUps();
  std::filesystem::create_directories(assembly_->failedRecordings().root());
  platform::Workspace::shared().reset();
  ASSERT_TRUE(settings().selectPage("Advanced"));
  pump(0.2);
  auto* button = viewWithIdentifier(*window().contentView(), "recoveryMenu");
  ASSERT_NE(button, nullptr);
  scrollDownTo(*button);
  ASSERT_TRUE(inSight(*button));
  click(*button);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen(); })) << "the menu never opened";
  platform::x11::XWindowHost* menuHost = shown(*menus.window());
  ASSERT_NE(menuHost, nullptr);
  // Its top edge four points under the button's bottom edge, its left edge at the button's.
  const platform::Rect b = button->convertRectTo(button->bounds(), nullptr);
  const platform::Rect w = window().frame();
  const platform::Point buttonBottomLeft = server_->layout().toRoot(platform::Point{w.minX() + b.minX(), w.minY() + b.minY()});
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(person_->get(), menuHost->id(), &a));
  EXPECT_NEAR(a.y, buttonBottomLeft.y + 4 * server_->layout().scale, 2);
  // At the button's left edge, or moved left just enough to stay on the screen.
  const int screenWidth = DisplayWidth(person_->get(), DefaultScreen(person_->get()));
  EXPECT_LE(a.x, buttonBottomLeft.x + 2);
  if (a.x < buttonBottomLeft.x - 2) {
    EXPECT_NEAR(a.x + a.width, screenWidth, 2);
  }
  EXPECT_LE(a.x + a.width, screenWidth);
  platform::writePNG(screenshot(person_->root()), (outputFolder() / "settings-menu-button-open.png").string());

  // The second row: "Show saved recordings folder".
  const platform::Point row = server_->layout().toRoot(platform::Point{
      menus.window()->frame().minX() + 20,
      menus.window()->frame().maxY() - 4 - 1.5 * platform::x11::XPopUpMenu::kRowHeight});
  click(row);
  ASSERT_TRUE(pumpUntil([] { return !platform::Workspace::shared().openedURLs().empty(); }))
      << "the item did nothing";
  EXPECT_EQ(platform::Workspace::shared().openedURLs().front(),
            platform::Workspace::fileURL(assembly_->failedRecordings().root()));
}

// "Common choices" opens its list of presets under itself (the title is
// no choice); a click on one makes it the dictation shortcut: in effect, in
// the stored preference, and shown in the row's key caps.
TEST_F(SettingsWindowOnScreenTest, PickingACommonChoiceMakesItTheShortcut) {
  platform::x11::XPopUpMenu menus(*server_);
  ASSERT_TRUE(settings().selectPage("Shortcut"));
  pump(0.2);
  auto* choices = dynamic_cast<platform::PopUpButton*>(settings().registry().view("shortcut.choices"));
  auto* caps = dynamic_cast<platform::TextField*>(settings().registry().view("shortcut.caps"));
  ASSERT_NE(choices, nullptr);
  ASSERT_NE(caps, nullptr);
  DictationShortcuts& shortcuts = assembly_->shortcuts();
  const ShortcutSpec rightOption = PrimaryShortcut::fromRaw("right-option")->spec();
  ASSERT_NE(shortcuts.primaryShortcut(), rightOption);
  const std::string capsBefore = caps->stringValue();

  scrollDownTo(*choices);
  ASSERT_TRUE(inSight(*choices));
  click(*choices);
  ASSERT_TRUE(pumpUntil([&] { return menus.isOpen(); })) << "the list never opened";
  ASSERT_TRUE(shown(*menus.window()));
  EXPECT_EQ(viewWithIdentifier(*menus.window()->contentView(), "menu-item-0"), nullptr)
      << "the title is listed as a choice";
  platform::View* row = viewWithIdentifier(*menus.window()->contentView(), "menu-item-2");
  ASSERT_NE(row, nullptr);
  pump(0.1);
  click(*row);
  ASSERT_TRUE(pumpUntil([&] { return shortcuts.primaryShortcut() == rightOption; }))
      << "the pick did not become the shortcut";
  EXPECT_EQ(controller_->preferences.stringForKey(DictationShortcuts::kStoredKey), rightOption.json());
  EXPECT_EQ(controller_->preferences.stringForKey(DictationShortcuts::kLegacyKey), std::string("right-option"));
  ASSERT_TRUE(pumpUntil([&] { return caps->stringValue() == rightOption.display(); })) << caps->stringValue();
  EXPECT_NE(caps->stringValue(), capsBefore);
  EXPECT_EQ(choices->title(), "Common choices");
  pump(0.2);
  platform::writePNG(screenshot(host_->id()), (outputFolder() / "settings-common-choice-picked.png").string());
}

}  // namespace
}  // namespace tavrin::testing
