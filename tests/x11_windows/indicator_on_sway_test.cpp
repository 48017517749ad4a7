// The floating pill on sway: our windows are X windows under XWayland there,
// and sway's X window manager centres a managed window whatever it asks. The
// pill is an unmanaged (override-redirect) window on XWayland, so it sits at
// the top of the screen, centred, where the indicator put it.
#include <gtest/gtest.h>

#include <cmath>

#include "indicator/indicator_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/display_settings.h"
#include "platform/ui/screen.h"
#include "platform/x11/x_window_server.h"
#include "platform_x11/sway_session.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

class IndicatorOnSwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::SwaySession::installed()) << "sway or XWayland is not installed (scripts/install-deps test)";
    ASSERT_TRUE(sway_.start(dir_.path())) << sway_.problem();
    platform::Application::shared().resetForTesting();
    person_ = XOpenDisplay(sway_.display().c_str());
    ASSERT_NE(person_, nullptr);
    auto started = platform::x11::XWindowServer::start(sway_.display());
    ASSERT_TRUE(started) << started.error().message;
    server_ = std::move(*started);
    platform::DisplaySettings::setReduceMotion(true);
    IndicatorHooks hooks;
    hooks.take = [this] { return take_; };
    hooks.requestStyle = [] { return std::string("default"); };
    IndicatorOptions options;
    options.loop = &loop_;
    options.cues = std::make_shared<DictationCues>([](std::string_view) { return std::nullopt; });
    indicator_ = std::make_unique<IndicatorController>(preferences_, std::move(hooks), options);
    indicator_->configureIndicator();
  }

  void TearDown() override {
    indicator_.reset();
    server_.reset();
    if (person_) XCloseDisplay(person_);
    platform::Screen::resetScreens();
    platform::Application::shared().resetForTesting();
    sway_.stop();
  }

  // The X window's place on the root as the X server has it.
  platform::Rect placeOf(::Window id) {
    XWindowAttributes a{};
    XGetWindowAttributes(person_, id, &a);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(person_, id, DefaultRootWindow(person_), 0, 0, &x, &y, &child);
    return platform::Rect(x, y, a.width, a.height);
  }

  testing::TempDir dir_;
  testing::SwaySession sway_;
  platform::RunLoop loop_;
  platform::MainRunLoopOverride override_{loop_};
  Display* person_ = nullptr;
  std::unique_ptr<platform::x11::XWindowServer> server_;
  platform::Preferences preferences_{"test.indicator.sway", dir_.path() / "prefs"};
  IndicatorTake take_;
  std::unique_ptr<IndicatorController> indicator_;
};

TEST_F(IndicatorOnSwayTest, ThePillSitsAtTheTopCentredWhereItAsks) {
  take_ = {.recording = true, .generation = "sway"};
  indicator_->updateIndicator();
  platform::x11::XWindowHost* host = nullptr;
  loop_.runUntil([&] { return (host = server_->hostFor(*indicator_->panel())) && host->isMapped(); }, 5);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->kind(), platform::x11::XWindowKind::overlay) << "XWayland was not recognised";
  loop_.runUntil([] { return false; }, 0.5);  // what the compositor does with it, it has done
  const platform::Rect& frame = indicator_->panel()->frame();
  const platform::Point asked = server_->layout().toRoot(platform::Point{frame.minX(), frame.maxY()});
  const platform::Rect shown = placeOf(host->id());
  EXPECT_NEAR(shown.minX(), asked.x, 1);
  EXPECT_NEAR(shown.minY(), asked.y, 1);
  // At the top of the 1280x800 output, centred.
  EXPECT_NEAR(shown.midX(), 640, 2);
  EXPECT_LT(shown.minY(), 100);
  EXPECT_GT(shown.width(), 0);
}

}  // namespace
}  // namespace tavrin
