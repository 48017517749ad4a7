// Our windows under a real window manager (openbox): what it lets a person
// do to them is what it writes in _NET_WM_ALLOWED_ACTIONS once it manages
// them, and what it does with a new size is the window's real geometry.
#include <X11/Xatom.h>

#include <algorithm>
#include <set>

#include "platform/ui/button.h"
#include "platform/ui/status_item.h"
#include "platform/x11/x_alert_runner.h"
#include "platform_x11/openbox_session.h"
#include "platform_x11/x_window_fixture.h"

namespace tavrin::platform::x11 {
namespace {

class XWindowManagerTest : public testing::XWindowFixture {
 protected:
  XWindowManagerTest() : XWindowFixture("1024x768x24") {}

  void beforeServer() override { managed_ = openbox_.start(xvfb_.display(), person_->get()); }
  void SetUp() override {
    XWindowFixture::SetUp();
    ASSERT_TRUE(managed_) << "openbox did not start";
  }

  // The atom names of a window's ATOM-list property.
  std::set<std::string> atomNames(::Window id, const char* property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::set<std::string> names;
    if (XGetWindowProperty(person_->get(), id, person_->atom(property), 0, 64, False, XA_ATOM, &actual, &format,
                           &count, &after, &data) != Success || !data) {
      return names;
    }
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (char* name = XGetAtomName(person_->get(), atoms[i])) {
        names.insert(name);
        XFree(name);
      }
    }
    XFree(data);
    return names;
  }

  bool hasProperty(::Window id, const char* property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(person_->get(), id, person_->atom(property), 0, 1, False, AnyPropertyType, &actual, &format,
                       &count, &after, &data);
    if (data) XFree(data);
    return actual != None;
  }

  // A client message about `id` to the window manager, as a pager or the title bar sends it.
  void askWindowManager(::Window id, const char* message, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = person_->atom(message);
    event.xclient.format = 32;
    int i = 0;
    for (long value : data) event.xclient.data.l[i++] = value;
    XSendEvent(person_->get(), person_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(person_->get(), False);
  }

  std::pair<int, int> sizeOf(::Window id) {
    XWindowAttributes a{};
    XGetWindowAttributes(person_->get(), id, &a);
    return {a.width, a.height};
  }

  std::string title(::Window id) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(person_->get(), id, person_->atom("_NET_WM_NAME"), 0, 256, False,
                           person_->atom("UTF8_STRING"), &actual, &format, &count, &after, &data) != Success || !data) {
      return {};
    }
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
  }

  testing::OpenboxSession openbox_;
  bool managed_ = false;
};

TEST_F(XWindowManagerTest, AnAlertIsATitledDialogOfItsParentThatCannotBeMinimisedMaximisedOrResized) {
  auto parent = std::make_unique<Window>(Rect(100, 200, 500, 360), WindowStyle::titled | WindowStyle::closable |
                                                                       WindowStyle::miniaturizable |
                                                                       WindowStyle::resizable);
  parent->setTitle("Tavrin Settings");
  parent->makeKeyAndOrderFront();
  XWindowHost* parentHost = shown(*parent);
  ASSERT_NE(parentHost, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return !atomNames(parentHost->id(), "_NET_WM_ALLOWED_ACTIONS").empty(); }));
  // The parent, a normal window, keeps what a window manager offers: the
  // test would pass vacuously if openbox offered nothing at all.
  EXPECT_TRUE(atomNames(parentHost->id(), "_NET_WM_ALLOWED_ACTIONS").count("_NET_WM_ACTION_MINIMIZE"));
  EXPECT_TRUE(pumpUntil([&] { return parent->isKeyWindow(); }));
  // The same maximise request the alert gets below does grow a window that may grow.
  const std::pair<int, int> parentSize = sizeOf(parentHost->id());
  askWindowManager(parentHost->id(), "_NET_WM_STATE", {1, long(person_->atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                                                      long(person_->atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 1});
  EXPECT_TRUE(pumpUntil([&] { return sizeOf(parentHost->id()).first > parentSize.first; }, 3));

  XAlertRunner runner(*server_);
  std::set<std::string> allowed, types;
  std::string name;
  ::Window transientFor = 0;
  enum class Step { look, maximise, minimise, answer, done } step = Step::look;
  bool cameBack = false;
  int ticks = 0;
  std::pair<int, int> before, after;
  TimerHandle person = loop_.scheduleRepeating(0.1, [&] {
    Window* dialog = runner.shownWindow();
    XWindowHost* host = dialog ? server_->hostFor(*dialog) : nullptr;
    if (!host) return;
    switch (step) {
      case Step::look:
        if (!host->isMapped()) return;
        allowed = atomNames(host->id(), "_NET_WM_ALLOWED_ACTIONS");
        if (allowed.empty()) return;  // openbox writes it once it manages the window
        types = atomNames(host->id(), "_NET_WM_WINDOW_TYPE");
        name = title(host->id());
        XGetTransientForHint(person_->get(), host->id(), &transientFor);
        // The person asks the window manager to maximise the alert (its
        // title bar's button or a key binding send the same request).
        askWindowManager(host->id(), "_NET_WM_STATE", {1, long(person_->atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                                                       long(person_->atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 1});
        before = sizeOf(host->id());
        step = Step::maximise;
        return;
      case Step::maximise:
        if (++ticks < 5) return;
        after = sizeOf(host->id());
        // Then the minimise button: the window manager is asked to iconify
        // the window (ICCCM WM_CHANGE_STATE).
        askWindowManager(host->id(), "WM_CHANGE_STATE", {IconicState});
        ticks = 0;
        step = Step::minimise;
        return;
      case Step::minimise:
        // Gone for a moment at most, then back on the screen.
        if (++ticks < 8) return;
        cameBack = host->isMapped() && !atomNames(host->id(), "_NET_WM_STATE").count("_NET_WM_STATE_HIDDEN");
        step = Step::answer;
        return;
      case Step::answer:
        writePNG(screenshot(person_->root()), (outputFolder() / "alert-openbox.png").string());
        step = Step::done;
        key(XK_Escape);
        return;
      case Step::done: return;
    }
  });
  TimerHandle giveUp = loop_.scheduleOnce(8.0, [&] {
    // A dialog that stayed away is answered for the person, so the test ends.
    Window* dialog = runner.shownWindow();
    if (!dialog) return;
    if (auto* cancel = dynamic_cast<Button*>(dialog->contentView()->viewWithTag(1001))) cancel->performClick();
  });
  Alert alert;
  alert.messageText = "Quit and discard the recording?";
  alert.addButton("Quit and Discard");
  alert.addButton("Cancel");
  EXPECT_EQ(alert.runModal(), ModalResponse::alertSecondButtonReturn);
  person.invalidate();
  giveUp.invalidate();
  ASSERT_NE(step, Step::look) << "the alert never came under the window manager";
  EXPECT_EQ(after, before) << "the alert was maximised";
  EXPECT_TRUE(cameBack) << "minimised, the alert stayed off the screen";
  EXPECT_TRUE(types.count("_NET_WM_WINDOW_TYPE_DIALOG"));
  EXPECT_EQ(transientFor, parentHost->id());
  EXPECT_EQ(name, "Tavrin");
  // Its fixed size leaves nothing to maximise or resize; openbox offers
  // minimise on every dialog whatever its hints say, which the alert undoes.
  for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
    EXPECT_FALSE(allowed.count(refused)) << refused;
  }
  for (const char* kept : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"}) EXPECT_TRUE(allowed.count(kept)) << kept;
}

// An alert blocks the application while it shows, as a person meets it
// under openbox: the window it came from takes no click (a second press on
// the button that opened it brings it forward and opens nothing, another
// control does nothing), the status item opens nothing, the same alert
// asked for again opens nothing; once answered the window works again. The
// dialog is modal for its parent in the window manager's eyes.
TEST_F(XWindowManagerTest, AnAlertBlocksTheApplicationUntilItIsAnswered) {
  ActionHandlers actions;
  // The buttons in a corner, clear of the dialog the window manager centres on the window.
  auto parent = std::make_unique<Window>(Rect(20, 60, 900, 620), WindowStyle::titled | WindowStyle::closable);
  parent->setTitle("Tavrin Settings");
  auto open = Button::withTitle("Export", &actions, "export");
  open->setFrame(Rect(20, 70, 160, 30));
  auto other = Button::withTitle("Check for updates", &actions, "other");
  other->setFrame(Rect(20, 20, 160, 30));
  parent->contentView()->addSubview(open);
  parent->contentView()->addSubview(other);
  auto item = StatusBar::system().statusItem(-1);
  item->button()->setTarget(&actions);
  item->button()->setAction("item");
  int opened = 0, others = 0, itemClicks = 0, answer = 0;
  actions.on("other", [&](UIObject*) { ++others; }).on("item", [&](UIObject*) { ++itemClicks; });
  actions.on("export", [&](UIObject*) {
    ++opened;
    Alert alert;
    alert.messageText = "Diagnostics exported";
    alert.addButton("OK");
    answer = alert.runModal();
  });
  parent->makeKeyAndOrderFront();
  XWindowHost* parentHost = shown(*parent);
  ASSERT_NE(parentHost, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return parent->isKeyWindow(); }));
  XAlertRunner runner(*server_);
  Alert::clearHistory();

  // The dialog's loop runs inside the click: the person acts from a timer.
  Window* dialog = nullptr;
  ::Window transientFor = 0, cover = 0;
  bool wasModal = false, covered = false, cameForward = false;
  int againAnswer = 0;
  std::size_t answeredMeanwhile = 0;
  enum class Step { wait, cover, press, look, answer, done } step = Step::wait;
  int ticks = 0;
  TimerHandle personTimer = loop_.scheduleRepeating(0.1, [&] {
    ++ticks;
    switch (step) {
      case Step::wait: {
        dialog = runner.shownWindow();
        if (!dialog || !mapped(*dialog)) return;
        const ::Window id = server_->hostFor(*dialog)->id();
        wasModal = atomNames(id, "_NET_WM_STATE").count("_NET_WM_STATE_MODAL") > 0;
        if (!wasModal || !onTop(*dialog)) return;
        XGetTransientForHint(person_->get(), id, &transientFor);
        // A window of another program covers the dialog (not the parent's buttons).
        cover = this->cover(*dialog, 40);
        step = Step::cover, ticks = 0;
        return;
      }
      case Step::cover:
        if (onTop(*dialog) && ticks < 30) return;
        covered = !onTop(*dialog);
        step = Step::press, ticks = 0;
        return;
      case Step::press:
        if (ticks < 3) return;
        // A second press on the same button, a press on another one, the status item.
        click(*open);
        click(*other);
        item->click();
        {
          Alert again;
          again.messageText = "Diagnostics exported";
          again.addButton("OK");
          againAnswer = again.runModal();
        }
        answeredMeanwhile = Alert::history().size();
        step = Step::look, ticks = 0;
        return;
      case Step::look:
        if (ticks < 5) return;
        cameForward = onTop(*dialog);
        writePNG(screenshot(person_->root()), (outputFolder() / "alert-blocks-its-window.png").string());
        key(XK_Return);
        step = Step::answer;
        return;
      case Step::answer:
      case Step::done: return;
    }
  });
  TimerHandle giveUp = loop_.scheduleOnce(20.0, [&] {
    if (Window* d = runner.shownWindow()) {
      if (auto* ok = dynamic_cast<Button*>(d->contentView()->viewWithTag(1000))) ok->performClick();
    }
  });
  click(*open);
  ASSERT_TRUE(pumpUntil([&] { return opened > 0 && runner.shownWindow() == nullptr; }, 25));
  personTimer.invalidate();
  giveUp.invalidate();
  EXPECT_TRUE(wasModal) << "no modal dialog";
  EXPECT_EQ(transientFor, parentHost->id());
  EXPECT_TRUE(covered) << "the cover never covered the dialog";
  EXPECT_TRUE(cameForward) << "the presses did not bring the dialog forward";
  EXPECT_EQ(againAnswer, ModalResponse::abort) << "the same alert opened twice";
  EXPECT_EQ(opened, 1) << "a second dialog was asked for";
  EXPECT_EQ(others, 0) << "the window behind the dialog took a click";
  EXPECT_EQ(itemClicks, 0) << "the status item acted while the dialog showed";
  EXPECT_EQ(answeredMeanwhile, 0U) << "an alert was answered while the first showed";
  EXPECT_EQ(answer, ModalResponse::alertFirstButtonReturn);
  ASSERT_EQ(Alert::history().size(), 1U);

  if (cover) XDestroyWindow(person_->get(), cover);
  XSync(person_->get(), False);
  pump(0.3);
  click(*other);
  EXPECT_TRUE(pumpUntil([&] { return others == 1; })) << "the window stayed blocked after the answer";
  item->click();
  EXPECT_EQ(itemClicks, 1);
  StatusBar::system().removeStatusItem(item.get());
}

// The pill under a window manager: it stays out of the taskbar and pager and
// above other windows each time it is shown, not only the first (the window
// manager clears _NET_WM_STATE when the window is withdrawn).
TEST_F(XWindowManagerTest, APillShownAgainStaysOutOfTheTaskbarAndPagerAndAbove) {
  auto panel = std::make_unique<Panel>(Rect(300, 300, 120, 26),
                                       WindowStyle::borderless | WindowStyle::nonactivatingPanel);
  panel->setLevel(WindowLevel::statusBar);
  panel->setContentView(std::make_shared<View>(Rect(0, 0, 120, 26)));
  const std::set<std::string> wanted{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
  auto holdsWanted = [&](::Window id) {
    const std::set<std::string> state = atomNames(id, "_NET_WM_STATE");
    return std::includes(state.begin(), state.end(), wanted.begin(), wanted.end());
  };
  for (int showing = 1; showing <= 3; ++showing) {
    panel->orderFrontRegardless();
    XWindowHost* host = shown(*panel);
    ASSERT_NE(host, nullptr) << "showing " << showing;
    // Managed (the window manager names its state) and settled.
    ASSERT_TRUE(pumpUntil([&] { return hasProperty(host->id(), "WM_STATE"); })) << "showing " << showing;
    pump(0.3);
    EXPECT_TRUE(holdsWanted(host->id())) << "showing " << showing;
    panel->orderOut();
    ASSERT_TRUE(pumpUntil([&] { return !host->isMapped(); })) << "showing " << showing;
    // Withdrawn: the window manager has let go of it.
    ASSERT_TRUE(pumpUntil([&] { return !hasProperty(host->id(), "WM_STATE"); })) << "showing " << showing;
  }
}

}  // namespace
}  // namespace tavrin::platform::x11
