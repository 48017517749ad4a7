// The key a person binds in sway to the toggle command, pressed as a
// keyboard would press it, with a native Wayland window (foot) in front: a
// virtual keyboard of the test's own taps Right Super, sway's binding runs
// `tavrin --toggle` as the session's user, the command reaches this
// application over its reopen channel, and the take it starts and stops
// types its words into foot through the Wayland desktop. One take, two taps:
// the whole road a Wayland person's dictation key takes.
#if defined(TAVRIN_HAVE_WAYLAND)

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <iostream>

#include "controller/compositor_desktops.h"
#include "controller/take_fixture.h"
#include "platform/desktop/reopen_channel.h"
#include "platform/desktop/workspace.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_desktop.h"
#include "platform/wayland/wayland_paste_keystroke.h"
#include "platform/x11/x11_desktop.h"
#include "platform_wayland/sway_session.h"

namespace tavrin::testing {
namespace {

class SwayKeyRoadTest : public TakeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSwayDesktops(sway_, x11_, wayland_));
  }

  void TearDown() override {
    channel_.reset();
    assembly_.reset();
    keys_.reset();
    keyboardConnection_.reset();
    wayland_.reset();
    x11_.reset();
  }

  // The binding a person writes in sway's config; the command finds this
  // application's data folder from the home it is given.
  static std::string binding(const std::filesystem::path& home) {
    return "bindsym --release Super_R exec env HOME=" + home.string() + " " + (takeBuildDir() / "tavrin").string() +
           " --toggle\n";
  }

  // The toggle command reaches the shortcuts as the application's own road hands it over.
  void listenForTheCommand() {
    const auto socket = dictation().lockFolder() / platform::ReopenChannel::kSocketName;
    std::filesystem::create_directories(socket.parent_path());
    auto listening = platform::ReopenChannel::listen(socket, {nullptr, [this] {
      assembly_->shortcuts().pressFromCommand();
    }});
    ASSERT_TRUE(listening) << listening.error().message;
    channel_ = std::move(*listening);
    // sway's user sends the command: the socket is its to use.
    ASSERT_TRUE(sway_.handOver(socket));
  }

  // A keyboard of the test's own on the seat, as a person's.
  void plugInAKeyboard() {
    auto connection = platform::wayland::WaylandConnection::open(sway_.waylandSocket());
    ASSERT_TRUE(connection) << connection.error().message;
    keyboardConnection_ = std::move(*connection);
    keys_ = std::make_unique<platform::wayland::WaylandPasteKeystroke>(*keyboardConnection_);
    const auto started = keys_->start();
    ASSERT_TRUE(started) << started.error().message;
  }

  void startFoot() {
    const pid_t pid = sway_.spawn({"foot", "sh", "-c", "stty raw -echo; exec cat > '" + received().string() + "'"},
                                  "foot.log");
    ASSERT_TRUE(pumpUntil(
        [&] {
          const auto front = platform::Workspace::shared().frontmostApplication();
          return front && front->pid == pid && std::filesystem::exists(received());
        },
        10))
        << readFile(sway_.folder() / "foot.log");
  }

  // Taps Right Super; true once the take's recording is `recording`.
  bool tapRightSuper(bool recording) {
    if (!keys_->type({XKB_KEY_Super_R})) return false;
    return pumpUntil([&] { return dictation().recording() == recording; }, 15);
  }

  std::filesystem::path received() const { return sway_.folder() / "received.txt"; }

  SwaySession sway_{home_.path(), binding(home_.path())};
  std::unique_ptr<platform::x11::X11Desktop> x11_;
  std::unique_ptr<platform::wayland::WaylandDesktop> wayland_;
  std::unique_ptr<platform::wayland::WaylandConnection> keyboardConnection_;
  std::unique_ptr<platform::wayland::WaylandPasteKeystroke> keys_;
  std::unique_ptr<platform::ReopenChannel> channel_;
};

TEST_F(SwayKeyRoadTest, RightSuperBoundInSwayStartsAndStopsATakeWhoseWordsReachFoot) {
  const auto began = std::chrono::steady_clock::now();
  build();
  listenForTheCommand();
  plugInAKeyboard();
  startFoot();
  ASSERT_TRUE(tapRightSuper(true)) << readFile(sway_.folder() / "sway.log");
  run(0.5);
  ASSERT_TRUE(tapRightSuper(false));
  const std::string text = "words from the bound key.";
  reply(result(text));
  ASSERT_TRUE(pumpUntil([&] { return readFile(received()).find(text) != std::string::npos; }, 10))
      << "foot got: " << readFile(received()) << "; outcome " << rawValue(dictation().take.outcome());
  EXPECT_EQ(linesWith("source=command").size(), 2u);
  EXPECT_EQ(linesWith("recording start").size(), 1u);
  std::cout << "sway key road: "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s\n";
}

}  // namespace
}  // namespace tavrin::testing

#endif
