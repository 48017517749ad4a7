// Whole takes on a headless mutter (GNOME's compositor) with XWayland into a
// native Wayland window: the application's own road over the real X11
// desktop on XWayland, the Wayland desktop laid over it, and the paste chord
// typed through the RemoteDesktop portal (a stand-in on the session's bus that
// forwards the keys to mutter's own remote desktop API, as GNOME's portal
// does). mutter offers no data-control: the X clipboard stays the pasteboard
// and mutter bridges it, reading the new text at once (no paste). Nothing
// names the focused native window, so the target is unknown: the text goes on
// CLIPBOARD and PRIMARY and the chord is Shift+Insert, which foot pastes from
// PRIMARY. The person's CLIPBOARD and PRIMARY are X owners set before each
// take and read after it. A foot with its paste keys unbound never asks for
// the text: its takes must end "Copied" with the text left on the clipboard.
#if defined(TAVRIN_HAVE_WAYLAND) && defined(TAVRIN_HAVE_SDBUS)

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <future>
#include <iostream>

#include "app/lent_keyboard.h"
#include "controller/compositor_desktops.h"
#include "controller/lent_keyboard_road.h"
#include "controller/take_fixture.h"
#include "platform/dbus/remote_desktop_portal.h"
#include "platform/desktop/workspace.h"
#include "platform/wayland/wayland_desktop.h"
#include "platform/x11/selection_reader.h"
#include "platform/x11/x11_desktop.h"
#include "platform/ui/png.h"
#include "platform/ui/render.h"
#include "platform/ui/text_field.h"
#include "platform_wayland/mutter_session.h"
#include "platform_x11/foreign_owner.h"
#include "platform_x11/paste_client.h"
#include "support/screenshot_folder.h"

namespace tavrin::testing {
namespace {

using platform::dbus::RemoteDesktopPortal;

struct Earlier {
  const char* name;
  ForeignOwner::Entries clipboard;
  ForeignOwner::Entries primary;
};

const std::vector<Earlier>& earlierContents() {
  static const std::vector<Earlier> contents = {
      {"a text", {{"UTF8_STRING", "kept before"}}, {{"UTF8_STRING", "selected before"}}},
      {"an image, nothing selected", {{"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20)}}, {}},
      {"a second text", {{"UTF8_STRING", "the person's own words"}}, {{"UTF8_STRING", "a selected line"}}}};
  return contents;
}

struct Counts {
  int takes = 0;
  int sure = 0;
  int received = 0;
  int clipboardKept = 0;
  int primaryKept = 0;
  int textLeftCopyable = 0;
  int saidCopied = 0;
};

class GnomeTakeRoadTest : public TakeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mutter_.running()) << mutter_.log();
    startPortal();
    if (HasFatalFailure()) return;
    // The person's keyboard is there before the window opens, as on a desktop.
    ASSERT_TRUE(mutter_.key(0xffe1, true) && mutter_.key(0xffe1, false));
    ASSERT_NO_FATAL_FAILURE(startDesktops(mutter_.xDisplay(), {mutter_.waylandSocket(), {}}, x11_, wayland_));
    ASSERT_EQ(wayland_->describe(), "clipboard=x11 keystroke=none front=none");
    ASSERT_TRUE(wayland_->wantsLentKeyboard());
  }

  void TearDown() override {
    assembly_.reset();
    wayland_.reset();
    portal_.reset();
    keyboard_.reset();
    x11_.reset();
  }

  // The stand-in portal, logging what it was asked.
  virtual void startPortal() {
    portalLog_ = mutter_.folder() / "portal.log";
    mutter_.spawn({"/usr/bin/python3", std::string(std::getenv("TAVRIN_SOURCE_DIR")) +
                                           "/tools/portal-stand-in/remote_desktop_portal.py",
                   "--log", portalLog_.string(), "--state", (mutter_.folder() / "portal.state").string()},
                  "portal.err");
    ASSERT_TRUE(waitFor([&] { return portalLines().find("ready") != std::string::npos; }, 10))
        << readFile(mutter_.folder() / "portal.err");
  }
  // What the person does while the desktop asks for the consent.
  virtual void consent() {}

  std::string portalLines() const { return readFile(portalLog_); }

  // The portal's keyboard, given back `token`; true once it is ready.
  bool lendKeyboard(const std::string& token = {}) {
    RemoteDesktopPortal::Hooks hooks;
    hooks.tokenChanged = [this](const std::string& given) { token_ = given; };
    auto started = lendPortalKeyboard(mutter_.busAddress(), token, std::move(hooks), *wayland_);
    if (!started) return false;
    portal_ = std::move(*started);
    auto* portal = portal_.get();
    return pumpUntil(
               [&] {
                 consent();
                 return portal->state() != RemoteDesktopPortal::State::asking;
               },
               30) &&
           portal->ready();
  }

  // The application's keyboard and consent (as the real desktop starts it),
  // which the application built after this follows.
  void lendThroughTheApplication() {
    keyboard_ = LentKeyboard::start(mutter_.busAddress(), mutter_.folder() / "data/remote-desktop-restore-token");
    lentKeyboard_ = keyboard_.get();
    auto* keyboard = keyboard_.get();
    wayland_->setChordTypist(
        {[keyboard] { return keyboard->ready(); },
         [keyboard](const std::vector<unsigned long>& keysyms) { return keyboard->typeChord(keysyms); }});
  }

  // The desktop answered the application's ask, with what the person does meanwhile.
  bool answered() {
    return pumpUntil(
        [&] {
          consent();
          return keyboard_->consent().state != TypingConsent::State::asking;
        },
        30);
  }

  // foot, writing what reaches its terminal into `received`, with `options`.
  void startFoot(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"foot"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"sh", "-c", "stty raw -echo; exec cat > '" + received().string() + "'"});
    mutter_.spawn(argv, "foot.log");
    ASSERT_TRUE(typedInto(10)) << readFile(mutter_.folder() / "foot.log");
    ASSERT_NO_FATAL_FAILURE(nothingXNamesInFront());
  }

  PersonAtWindow person() {
    return {[this](unsigned long keysym, bool down) { return mutter_.key(keysym, down); },
            [this] { return receivedText(); }};
  }
  bool typedInto(double seconds) {
    return person().typedInto([&] { return std::filesystem::exists(received()); }, seconds);
  }

  // A native GTK 3 window with a text view, writing its text into `received`.
  void startTextWindow() {
    mutter_.spawn({"/usr/bin/python3", std::string(std::getenv("TAVRIN_SOURCE_DIR")) +
                                           "/tests/platform_wayland/text_window.py",
                   received().string()},
                  "text-window.log", {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"});
    ASSERT_TRUE(typedInto(20)) << readFile(mutter_.folder() / "text-window.log");
    ASSERT_NO_FATAL_FAILURE(nothingXNamesInFront());
  }

  // The target is unknown: no X window is active once mutter has told that a
  // native one took the focus (a consent dialog just closed may still be named).
  void nothingXNamesInFront() {
    ASSERT_TRUE(pumpUntil([] { return !platform::Workspace::shared().frontmostApplication(); }, 10));
  }

  bool noKeyLeftDown() { return person().noKeyLeftDown(); }

  // Where the native window in front writes what it received.
  std::filesystem::path received() const { return mutter_.folder() / "received.txt"; }
  // Everything the window in front received so far.
  std::string receivedText() const {
    if (!xReceived_) return readFile(received());
    std::string all;
    for (const auto& got : xReceived_()) all += got;
    return all;
  }

  // A selection as another application reads it, while this process serves it.
  std::map<std::string, std::string> read(const char* selection, const std::vector<std::string>& targets) {
    auto result = std::async(std::launch::async, [&] {
      auto display = std::move(*platform::x11::XDisplay::open(mutter_.xDisplay()));
      platform::x11::SelectionReader reader(*display);
      std::map<std::string, std::string> got;
      for (const auto& target : targets) {
        auto bytes = reader.convert(display->atom(selection), display->atom(target.c_str()), 3);
        got[target] = bytes ? *bytes : std::string("<refused>");
      }
      return got;
    });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) loop_.pumpOnce(0.005);
    return result.get();
  }

  // Nothing selected: PRIMARY has no owner.
  void clearPrimary() {
    auto person = std::move(*platform::x11::XDisplay::open(mutter_.xDisplay()));
    XSetSelectionOwner(person->get(), XA_PRIMARY, None, CurrentTime);
    XSync(person->get(), False);
    loop_.pumpOnce(0.05);
  }

  static bool holds(const std::map<std::string, std::string>& got, const ForeignOwner::Entries& entries) {
    for (const auto& [target, bytes] : entries) {
      if (got.at(target) != bytes) return false;
    }
    return true;
  }

  static std::vector<std::string> targetsOf(const ForeignOwner::Entries& entries) {
    std::vector<std::string> targets = {"UTF8_STRING"};
    for (const auto& [target, bytes] : entries) {
      if (target != "UTF8_STRING") targets.push_back(target);
    }
    return targets;
  }

  void take(const Earlier& earlier, const std::string& text, Counts& counts) {
    const std::size_t before = receivedText().size();
    const int keysBefore = xKeys_ ? xKeys_() : 0;
    // The person's selections, whose owners stay (a read finds whoever owns each).
    ForeignOwner clipboardOwner(mutter_.xDisplay(), earlier.clipboard);
    std::optional<ForeignOwner> primaryOwner;
    if (earlier.primary.empty()) {
      clearPrimary();
    } else {
      primaryOwner.emplace(mutter_.xDisplay(), earlier.primary, ForeignOwner::Answers::yes, "PRIMARY");
    }
    {
      dictation().take.setActivationSource("primary");
      dictation().toggle();
      ASSERT_TRUE(dictation().recording());
      run(0.5);
      dictation().toggle();
      reply(result(text));
      // The witness comes (or its window closes) in real time, and so does the restore: the
      // compositor may still be handing the text to the window, as on a person's desktop.
      ASSERT_TRUE(pumpUntil([&] {
        return dictation().take.outcome() == TakeOutcome::pasteEventSent && !confirmation_->awaitingPaste();
      }, 10)) << rawValue(dictation().take.outcome());
      runInRealTime(PasteConfirmation::restoreDelay + 1.0, [&] { return !confirmation_->restorePending(); });
      ASSERT_FALSE(confirmation_->restorePending());
    }
    ++counts.takes;
    const bool sure = dictation().statusLine.headline == "Typed";
    if (sure) ++counts.sure;
    // Something reaches the window at each take where a chord was typed: the
    // words, or the chord itself where the window never pastes. A paste not
    // confirmed (a loaded machine) may still be under way: it is waited for.
    const auto arrived = [&] { return receivedText().find(text, before) != std::string::npos; };
    waitFor([&] { return arrived() || reached(before, keysBefore); }, 10);
    // An X window says when its paste was answered; a native one's comes in one write.
    waitFor([&] { return arrived() || (xSettled_ && xSettled_()); }, xSettled_ ? 10 : 2);
    if (receivedText().find(text, before) != std::string::npos) ++counts.received;
    const auto clipboard = read("CLIPBOARD", targetsOf(earlier.clipboard));
    const auto primary = read("PRIMARY", {"UTF8_STRING"});
    const bool kept = holds(clipboard, earlier.clipboard);
    const bool textLeft = clipboard.at("UTF8_STRING").find(text) != std::string::npos;
    // An empty PRIMARY before is empty again: no owner answers.
    const bool primaryKept = earlier.primary.empty() ? primary.at("UTF8_STRING") == "<refused>"
                                                     : holds(primary, earlier.primary);
    if (kept) ++counts.clipboardKept;
    if (primaryKept) ++counts.primaryKept;
    if (textLeft) ++counts.textLeftCopyable;
    if (dictation().statusLine.headline == "Copied" && confirmation_->resultPill &&
        confirmation_->resultPill->kind == ResultKind::unsure) {
      ++counts.saidCopied;
    }
    // The earlier clipboard is back exactly when the paste was confirmed; PRIMARY was only lent.
    EXPECT_EQ(kept, sure) << earlier.name;
    EXPECT_EQ(textLeft, !sure) << earlier.name;
    EXPECT_TRUE(primaryKept) << earlier.name << ": " << primary.at("UTF8_STRING");
  }

  Counts takes(const std::string& name, int count) {
    Counts counts;
    for (int i = 0; i < count && !HasFatalFailure(); ++i) {
      const auto& earlier = earlierContents()[static_cast<std::size_t>(i) % earlierContents().size()];
      take(earlier, "take " + std::to_string(i) + " of dictated words.", counts);
    }
    std::cout << name << ": takes=" << counts.takes << " sure=" << counts.sure << " received=" << counts.received
              << " clipboard_kept=" << counts.clipboardKept << " primary_kept=" << counts.primaryKept
              << " text_left_copyable=" << counts.textLeftCopyable << " said_copied=" << counts.saidCopied << "\n";
    return counts;
  }

  void buildOnWayland() {
    displaySession_ = DisplaySession::wayland;
    build();
  }

  MutterSession mutter_{home_.path()};
  std::filesystem::path portalLog_;
  std::unique_ptr<platform::x11::X11Desktop> x11_;
  std::unique_ptr<platform::wayland::WaylandDesktop> wayland_;
  std::unique_ptr<RemoteDesktopPortal> portal_;
  std::unique_ptr<LentKeyboard> keyboard_;
  std::string token_;
  std::function<std::vector<std::string>()> xReceived_;  // an X window's, when one is in front
  std::function<int()> xKeys_;                             // the keys it received
  std::function<bool()> xSettled_;                         // its pastes are all answered

  // Since `before` (text) and `keysBefore` (an X window's keys) the window got something.
  bool reached(std::size_t before, int keysBefore) const {
    if (xKeys_) return xKeys_() > keysBefore;
    return receivedText().size() > before;
  }
};

TEST_F(GnomeTakeRoadTest, TenTakesIntoANativeTerminalArriveAndGiveBothSelectionsBack) {
  ASSERT_TRUE(lendKeyboard()) << portalLines();
  EXPECT_EQ(wayland_->describe(), "clipboard=x11 keystroke=portal front=none");
  buildOnWayland();
  startFoot({});
  const Counts counts = takes("foot on mutter", 10);
  EXPECT_EQ(counts.takes, 10);
  EXPECT_EQ(counts.received, 10);
  EXPECT_EQ(counts.primaryKept, 10);
  // A paste typed before mutter's copy of the text came (a loaded machine)
  // is never confirmed: it says "Copied" and leaves the text to paste by
  // hand. Every other one is sure and gives the clipboard back.
  EXPECT_EQ(counts.sure + counts.saidCopied, 10);
  EXPECT_EQ(counts.clipboardKept, counts.sure);
  EXPECT_EQ(counts.textLeftCopyable, counts.saidCopied);
  EXPECT_GE(counts.sure, 5);
}

TEST_F(GnomeTakeRoadTest, ANativeWindowThatNeverPastesLeavesTheTextCopiedAndSaysSo) {
  ASSERT_TRUE(lendKeyboard()) << portalLines();
  buildOnWayland();
  startFoot({"--override=key-bindings.primary-paste=none", "--override=key-bindings.clipboard-paste=none"});
  const Counts counts = takes("foot that never pastes", 3);
  EXPECT_EQ(counts.sure, 0);
  EXPECT_EQ(counts.received, 0);
  EXPECT_EQ(counts.textLeftCopyable, 3);
  EXPECT_EQ(counts.saidCopied, 3);
  EXPECT_EQ(counts.primaryKept, 3);
  // The chord did reach it, as the terminal's own Shift+Insert sequence.
  const std::string got = receivedText();
  std::size_t chords = 0;
  for (auto at = got.find("\x1b[2;2~"); at != std::string::npos; at = got.find("\x1b[2;2~", at + 1)) ++chords;
  EXPECT_EQ(chords, 3U);
}

// The consent is asked once: the token the portal handed out is given back
// at the next start, and a declined or missing portal types nothing.
TEST_F(GnomeTakeRoadTest, TheConsentIsKeptAndWithoutItTheTextStaysCopied) {
  ASSERT_TRUE(lendKeyboard()) << portalLines();
  ASSERT_FALSE(token_.empty());
  const std::string first = token_;
  wayland_->setChordTypist({});
  portal_.reset();
  ASSERT_TRUE(waitFor([&] { return portalLines().find("closed") != std::string::npos; }, 5));
  ASSERT_TRUE(lendKeyboard(first)) << portalLines();
  const std::string lines = portalLines();
  EXPECT_EQ(lines.find("asked"), lines.rfind("asked")) << lines;
  EXPECT_NE(lines.find("restored"), std::string::npos) << lines;

  // Without the lent keyboard no chord goes out blind.
  wayland_->setChordTypist({});
  portal_.reset();
  buildOnWayland();
  startFoot({});
  const std::size_t before = receivedText().size();
  Counts counts;
  take(earlierContents().front(), "words with no keyboard.", counts);
  EXPECT_EQ(counts.sure, 0);
  EXPECT_EQ(counts.saidCopied, 1);
  EXPECT_EQ(counts.primaryKept, 1);
  EXPECT_EQ(receivedText().substr(before), "");
}

// An X window under XWayland keeps the X11 keystroke; mutter's bridge reads
// the new text before it too, which must not pass for the window's paste.
TEST_F(GnomeTakeRoadTest, AnXWindowGetsItsPasteAndABridgeReadIsNoPaste) {
  struct Case {
    const char* name;
    PasteClient::Pastes pastes;
    bool sure;
  };
  const Case cases[] = {{"an X window that pastes", PasteClient::Pastes::onControlV, true},
                        {"an X window that never pastes", PasteClient::Pastes::never, false}};
  buildOnWayland();
  auto person = std::move(*platform::x11::XDisplay::open(mutter_.xDisplay()));
  // Each window stays open: mutter moves the focus when one closes.
  std::vector<std::unique_ptr<PasteClient>> clients;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const long pid = 7300 + static_cast<long>(i);
    clients.push_back(std::make_unique<PasteClient>(mutter_.xDisplay(), "PasteTarget", pid, c.pastes));
    auto& client = *clients.back();
    client.activate(person->get(), PasteClient::Activation::windowManager);
    ASSERT_TRUE(pumpUntil(
        [&] {
          const auto front = platform::Workspace::shared().frontmostApplication();
          return front && front->pid == pid;
        },
        10));
    // The window has the keyboard focus, not only the name of the active one: a person's key reaches it.
    ASSERT_TRUE(waitFor(
        [&] {
          const int keys = client.keyPresses();
          mutter_.key('#', true);
          mutter_.key('#', false);
          return waitFor([&] { return client.keyPresses() > keys; }, 0.3);
        },
        10));
    xReceived_ = [&client] { return client.received(); };
    xKeys_ = [&client] { return client.keyPresses(); };
    xSettled_ = [&client] { return client.settled(); };
    const Counts counts = takes(c.name, 3);
    xReceived_ = nullptr;
    xKeys_ = nullptr;
    xSettled_ = nullptr;
    EXPECT_EQ(counts.received, c.sure ? 3 : 0);
    EXPECT_EQ(counts.primaryKept, 3);
    // Never a wrong "sure"; a paste typed before mutter's copy came (a loaded
    // machine) is not confirmed and says "Copied".
    EXPECT_EQ(counts.sure + counts.saidCopied, 3);
    if (c.sure) {
      EXPECT_GE(counts.sure, 1);
    } else {
      EXPECT_EQ(counts.sure, 0);
    }
  }
}

// The consent on the application's road: the stand-in's person declines the
// first dialog, so takes stay copied and nothing is typed; Settings' "Ask
// again" (the named action its button sends) asks anew in the same run, the
// person allows it, and the next takes are typed into the terminal.
class GnomeConsentAgainTest : public GnomeTakeRoadTest {
 protected:
  void startPortal() override {
    portalLog_ = mutter_.folder() / "portal.log";
    mutter_.spawn({"/usr/bin/python3", std::string(std::getenv("TAVRIN_SOURCE_DIR")) +
                                           "/tools/portal-stand-in/remote_desktop_portal.py",
                   "--log", portalLog_.string(), "--state", (mutter_.folder() / "portal.state").string(),
                   "--answer", "decline", "--answer", "grant"},
                  "portal.err");
    ASSERT_TRUE(waitFor([&] { return portalLines().find("ready") != std::string::npos; }, 10))
        << readFile(mutter_.folder() / "portal.err");
  }
};

TEST_F(GnomeConsentAgainTest, ARefusedConsentAskedAgainAndGrantedMakesTakesTypeAgain) {
  lendThroughTheApplication();
  ASSERT_TRUE(answered()) << portalLines();
  ASSERT_EQ(keyboard_->consent().state, TypingConsent::State::declined) << keyboard_->consent().why;
  buildOnWayland();
  startFoot({});
  ASSERT_FALSE(HasFatalFailure());
  const Counts refused = takes("foot before the consent", 1);
  EXPECT_EQ(refused.sure, 0);
  EXPECT_EQ(refused.received, 0);
  EXPECT_EQ(refused.saidCopied, 1);
  EXPECT_EQ(refused.textLeftCopyable, 1);

  dictation().perform("askTypingConsentAgain");
  ASSERT_TRUE(answered()) << portalLines();
  ASSERT_EQ(keyboard_->consent().state, TypingConsent::State::allowed) << keyboard_->consent().why;
  const std::string lines = portalLines();
  EXPECT_NE(lines.find("asked declined"), std::string::npos) << lines;
  EXPECT_NE(lines.find("asked granted"), std::string::npos) << lines;
  const Counts allowed = takes("foot after asking again", 3);
  EXPECT_EQ(allowed.received, 3) << receivedText();
  EXPECT_EQ(allowed.sure + allowed.saidCopied, 3);
  EXPECT_GE(allowed.sure, 1);
  EXPECT_TRUE(noKeyLeftDown()) << receivedText();
}

// The desktop's own RemoteDesktop portal (xdg-desktop-portal with GNOME's
// backend) on the session's bus, its consent dialog drawn on XWayland and
// answered as a person would: "Allow remote interaction" switched on, then
// "Share". The front end hands key calls to its backend in any order while
// earlier ones are unanswered.
class GnomeRealPortalTakeTest : public GnomeTakeRoadTest {
 protected:
  void startPortal() override {
    const std::vector<std::string> environment = {"DISPLAY=" + mutter_.xDisplay(), "XAUTHORITY=" + mutter_.authority(),
                                                  "GDK_BACKEND=x11", "XDG_CURRENT_DESKTOP=GNOME", "NO_AT_BRIDGE=1"};
    mutter_.spawn({"/usr/libexec/xdg-permission-store", "--replace"}, "permission-store.log", environment);
    mutter_.spawn({"/usr/libexec/xdg-desktop-portal-gnome", "--replace"}, "portal-gnome.log", environment);
    ASSERT_TRUE(waitFor([&] { return mutter_.owned("org.freedesktop.impl.portal.desktop.gnome"); }, 20))
        << readFile(mutter_.folder() / "portal-gnome.log");
    mutter_.spawn({"/usr/libexec/xdg-desktop-portal", "--replace"}, "portal.log", environment);
    ASSERT_TRUE(waitFor([&] { return mutter_.owned("org.freedesktop.portal.Desktop"); }, 20))
        << readFile(mutter_.folder() / "portal.log");
    portalLog_ = mutter_.folder() / "portal.log";
  }

  // Switches on "Allow remote interaction", then presses "Share", as the
  // dialog shows them, while it is on screen.
  void consent() override {
    if (!person_) person_ = std::move(*platform::x11::XDisplay::open(mutter_.xDisplay()));
    Display* display = person_->get();
    const ::Window dialog = findWindow(display, DefaultRootWindow(display), "Remote desktop");
    if (dialog == 0) return;
    XWindowAttributes attributes = {};
    if (!XGetWindowAttributes(display, dialog, &attributes) || attributes.map_state != IsViewable) return;
    // The switch and the button sit at fixed places from the dialog's top right corner.
    const int switchX = attributes.width - 132;
    const int switchY = 128;
    if (!switchedOn(display, dialog, switchX - 14, switchY)) {
      click(display, dialog, switchX, switchY);
    } else {
      click(display, dialog, attributes.width - 104, 77);
    }
    // The dialog redraws before it is looked at again.
    loop_.pumpOnce(0.2);
  }

  // A switch that is on is filled with the accent colour (blue), off grey.
  static bool switchedOn(Display* display, ::Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int red = static_cast<int>((pixel >> 16) & 0xff);
    const int blue = static_cast<int>(pixel & 0xff);
    return blue > red + 60;
  }

  // The window on screen named `name`: an earlier dialog's window may stay, unmapped.
  static ::Window findWindow(Display* display, ::Window window, const char* name) {
    char* title = nullptr;
    if (XFetchName(display, window, &title) && title) {
      XWindowAttributes attributes = {};
      const bool found = std::string(title) == name && XGetWindowAttributes(display, window, &attributes) &&
                         attributes.map_state == IsViewable;
      XFree(title);
      if (found) return window;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = findWindow(display, children[i], name);
    if (children) XFree(children);
    return found;
  }

  static void click(Display* display, ::Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XSync(display, False);
    // The pointer enters the widget before it is pressed.
    XTestFakeMotionEvent(display, -1, rootX + 1, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }

  // Every take's words arrive, each "Typed" one with its words in the window, no key is left down.
  void expectAllArrived(const Counts& counts, int takes) {
    EXPECT_EQ(counts.takes, takes);
    EXPECT_EQ(counts.received, takes) << receivedText();
    EXPECT_EQ(counts.primaryKept, takes);
    EXPECT_EQ(counts.sure + counts.saidCopied, takes);
    EXPECT_EQ(counts.clipboardKept, counts.sure);
    EXPECT_LE(counts.sure, counts.received) << receivedText();
    EXPECT_TRUE(noKeyLeftDown()) << receivedText();
    EXPECT_EQ(mutter_.log().find("Received multiple virtual"), std::string::npos) << mutter_.log();
  }

  std::unique_ptr<platform::x11::XDisplay> person_;
};

TEST_F(GnomeRealPortalTakeTest, TenTakesArriveInANativeTerminal) {
  ASSERT_TRUE(lendKeyboard()) << portalLines();
  buildOnWayland();
  startFoot({});
  ASSERT_FALSE(HasFatalFailure());
  const Counts foot = takes("foot through the desktop's portal", 10);
  expectAllArrived(foot, 10);
  // No Insert went through alone: foot would have written its escape sequence.
  EXPECT_EQ(receivedText().find("\x1b[2"), std::string::npos);
}

TEST_F(GnomeRealPortalTakeTest, TenTakesArriveInANativeGtkWindow) {
  ASSERT_TRUE(lendKeyboard()) << portalLines();
  buildOnWayland();
  startTextWindow();
  ASSERT_FALSE(HasFatalFailure());
  const Counts gtk = takes("GTK 3 through the desktop's portal", 10);
  expectAllArrived(gtk, 10);
}

// The desktop's own portal and dialog, cancelled first as a person would:
// Settings says the refusal; "Ask again" opens the dialog again, the person
// allows remote interaction and shares, Settings says "Allowed" and takes
// are typed, all in one run. The row and the dialog are photographed.
class GnomeRealPortalConsentTest : public GnomeRealPortalTakeTest {
 protected:
  // Cancels the dialog while declining, else allows as a person does.
  void consent() override {
    if (!person_) person_ = std::move(*platform::x11::XDisplay::open(mutter_.xDisplay()));
    Display* display = person_->get();
    const ::Window dialog = findWindow(display, DefaultRootWindow(display), "Remote desktop");
    XWindowAttributes attributes = {};
    if (dialog == 0 || !XGetWindowAttributes(display, dialog, &attributes) || attributes.map_state != IsViewable) {
      seen_ = 0;
      return;
    }
    // The dialog is drawn before it is looked at.
    if (++seen_ < 3) {
      loop_.pumpOnce(0.2);
      return;
    }
    photographDialog(display, dialog, attributes, declining_ ? "declining" : "allowing");
    if (!declining_) {
      GnomeRealPortalTakeTest::consent();
      return;
    }
    // "Cancel" sits at the dialog's top left, across from "Share".
    click(display, dialog, 104, 77);
    loop_.pumpOnce(0.2);
  }

  void photographDialog(Display* display, ::Window dialog, const XWindowAttributes& a, const std::string& name) {
    XImage* image = XGetImage(display, dialog, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return;
    std::vector<std::uint8_t> rgba(std::size_t(a.width) * std::size_t(a.height) * 4);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        std::uint8_t* out = &rgba[(std::size_t(y) * std::size_t(a.width) + std::size_t(x)) * 4];
        out[0] = std::uint8_t(p >> 16), out[1] = std::uint8_t(p >> 8), out[2] = std::uint8_t(p), out[3] = 255;
      }
    }
    XDestroyImage(image);
    platform::writePNG(platform::Bitmap::fromRGBA(a.width, a.height, rgba),
                       (screenshotFolder(mutter_.folder()) / ("gnome-consent-dialog-" + name + ".png")).string());
  }

  // The General page's "Type text for you" row as Settings shows it now, photographed as `name`.
  std::string settingsRow(const std::string& name) {
    dictation().services.windows.showSettings();
    auto& settings = assembly_->settings().window();
    settings.selectPage("General");
    loop_.pumpOnce(0.05);
    auto* state = dynamic_cast<platform::TextField*>(find(*settings.window()->contentView(), "typingConsent.state"));
    std::string shown = "<no row>";
    if (state && state->superview() && state->superview()->superview()) {
      platform::writePNG(platform::renderView(*state->superview()->superview(), 2.0),
                         (screenshotFolder(mutter_.folder()) / ("gnome-consent-row-" + name + ".png")).string());
      shown = state->stringValue();
    }
    // Closed again: a take's text goes to the window in front, not to Settings' Try page.
    settings.window()->performClose();
    return shown;
  }

  static platform::View* find(platform::View& root, const std::string& id) {
    if (root.identifier() == id) return &root;
    for (const auto& child : root.subviews()) {
      if (!child) continue;
      if (platform::View* found = find(*child, id)) return found;
    }
    return nullptr;
  }

  bool declining_ = true;
  int seen_ = 0;
};

TEST_F(GnomeRealPortalConsentTest, CancelledThenAskedAgainAndAllowedTheTakesAreTyped) {
  lendThroughTheApplication();
  buildOnWayland();
  ASSERT_TRUE(answered()) << portalLines();
  const TypingConsent refused = keyboard_->consent();
  std::cout << "after cancel: " << TypingConsent::nameOf(refused.state) << " (" << refused.why << ")\n";
  EXPECT_TRUE(refused.refused()) << refused.why;
  EXPECT_EQ(settingsRow("refused"), "●  " + refused.words().state);

  declining_ = false;
  dictation().perform("askTypingConsentAgain");
  ASSERT_TRUE(answered()) << portalLines();
  ASSERT_EQ(keyboard_->consent().state, TypingConsent::State::allowed) << keyboard_->consent().why;
  EXPECT_EQ(settingsRow("allowed"), "●  Allowed");
  startFoot({});
  ASSERT_FALSE(HasFatalFailure());
  expectAllArrived(takes("foot after asking again", 3), 3);
}

}  // namespace
}  // namespace tavrin::testing

#endif
