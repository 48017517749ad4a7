// The X11 desktop takes over the process-wide services while it lives and
// hands them back when it ends: whatever stood in before (a stand-in desktop,
// the in-memory pasteboard, the permissions a test set) works again, and a
// desktop that could not start takes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/desktop/pasteboard.h"
#include "platform/desktop/permissions.h"
#include "platform/keyboard/keyboard.h"
#include "platform/run_loop.h"
#include "platform/x11/x11_desktop.h"
#include "platform_x11/unserved_display.h"
#include "platform_x11/xvfb_server.h"

namespace tavrin::platform::x11 {
namespace {

using testing::UnservedDisplay;
using testing::XvfbServer;

class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyboard_.setOtherAppSink([this](const KeyEvent& event) { earlierReceived_.push_back(event); });
    keyboard_.setAppActive(false);
    keyboard_.setAccessibilityTrusted(false);
    AccessibilityTrust::shared().setTrusted(false);
    MicrophonePermission::shared().setStatus(MicrophoneAuthorization::denied);
  }

  void TearDown() override {
    keyboard_.setOtherAppSink(nullptr);
    AccessibilityTrust::shared().reset();
    MicrophonePermission::shared().reset();
  }

  // Every service and setting is the one from before the desktop.
  void expectEarlierServices() {
    EXPECT_FALSE(Pasteboard::general().witnessesPastes()) << "the pasteboard is in memory again";
    EXPECT_FALSE(keyboard_.isAccessibilityTrusted());
    EXPECT_FALSE(AccessibilityTrust::shared().isProcessTrusted());
    EXPECT_EQ(MicrophonePermission::shared().status(), MicrophoneAuthorization::denied);
    const std::size_t before = earlierReceived_.size();
    EXPECT_EQ(keyboard_.post(KeyEvent::keyDown(KeyCode::a, 0)), EventRoute::otherApp);
    EXPECT_EQ(earlierReceived_.size(), before + 1) << "another application's keys reach the earlier receiver";
  }

  RunLoop loop_;
  MainRunLoopOverride loopOverride_{loop_};
  Keyboard& keyboard_ = Keyboard::shared();
  std::vector<KeyEvent> earlierReceived_;
};

TEST_F(X11DesktopTest, EndingPutsBackEveryServiceAndSettingItReplaced) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  {
    auto desktop = X11Desktop::start(xvfb.display());
    ASSERT_TRUE(desktop) << desktop.error().message;
    EXPECT_TRUE(Pasteboard::general().witnessesPastes()) << "the pasteboard is the X clipboard";
    EXPECT_TRUE(keyboard_.isAccessibilityTrusted());
    EXPECT_TRUE(AccessibilityTrust::shared().isProcessTrusted());
    EXPECT_EQ(MicrophonePermission::shared().status(), MicrophoneAuthorization::authorized);
  }
  expectEarlierServices();
}

TEST_F(X11DesktopTest, ADesktopThatCannotConnectTakesNothing) {
  const UnservedDisplay nobody;
  ASSERT_FALSE(nobody.display().empty()) << "no display number could be held";
  EXPECT_FALSE(X11Desktop::start(nobody.display()));
  expectEarlierServices();
}

}  // namespace
}  // namespace tavrin::platform::x11
