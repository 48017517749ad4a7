/*
 * Checks how the front application is worked out on a server without a window manager, where the
 * tests play that part themselves. One connection is watched by X11FrontApplication, and a second
 * one creates windows, sets properties and moves the focus. The changes are synced to the server
 * first, then pumpFor() hands the resulting events to the watcher, and then the Workspace is
 * compared. One test goes through _NET_ACTIVE_WINDOW and one through the input focus, with the
 * property taking over at its end. Two tests of XDisplay itself follow, for a server that dies and
 * one that cannot be reached.
 */
#include "platform/x11/x11_front_application.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/x11/x11_paste_keystroke.h"
#include "platform_x11/xvfb_server.h"

namespace tavrin::platform::x11 {
namespace {

using testing::XvfbServer;

// A window another application shows, with its class and process id.
::Window makeAppWindow(XDisplay& display, const char* instance, const char* className, long pid) {
  const ::Window window = XCreateSimpleWindow(display.get(), display.root(), 0, 0, 10, 10, 0, 0, 0);
  XClassHint hint = {const_cast<char*>(instance), const_cast<char*>(className)};
  XSetClassHint(display.get(), window, &hint);
  // A pid of 0 leaves the property out, as for an application that does not tell its process id.
  if (pid > 0) {
    // Xlib takes format 32 data as an array of C long, even where long has 64 bits, so the address
    // of the long is passed as it is.
    XChangeProperty(display.get(), window, display.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  return window;
}

// What the window manager does when a window comes to the front.
void activate(XDisplay& display, ::Window window) {
  long value = static_cast<long>(window);
  XChangeProperty(display.get(), display.root(), display.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  // The server has handled the change when this returns, so its event is on the way before the
  // watcher is pumped.
  XSync(display.get(), False);
}

// The time is how long to wait for each next event, not the total: the loop ends after the first
// gap of that length.
void pumpFor(XDisplay& display, X11FrontApplication& front, double seconds) {
  XEvent event;
  while (display.waitEvent(event, seconds)) front.handle(event);
}

TEST(X11FrontApplicationTest, FollowsTheActiveWindowThroughPropertyEvents) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  auto watched = std::move(*XDisplay::open(xvfb.display()));
  auto wm = std::move(*XDisplay::open(xvfb.display()));
  const ::Window notes = makeAppWindow(*wm, "notes", "Notes", 4242);
  const ::Window term = makeAppWindow(*wm, "xterm", "XTerm", 4343);
  const ::Window bare = makeAppWindow(*wm, "bare", "", 0);
  // Made active before the watcher starts, so start() has to read the present value; no event will
  // announce it.
  activate(*wm, notes);

  Workspace workspace;
  X11FrontApplication front(*watched, workspace);
  front.start();
  ASSERT_TRUE(workspace.frontmostApplication());
  EXPECT_EQ(workspace.frontmostApplication()->pid, 4242);
  EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "Notes");

  activate(*wm, term);
  pumpFor(*watched, front, 0.2);
  EXPECT_EQ(workspace.frontmostApplication()->pid, 4343);
  EXPECT_EQ(front.activeClass(), "XTerm");
  EXPECT_TRUE(X11PasteKeystroke::isTerminal(front.activeClass()));
  // The class and pid of notes stay listed after xterm comes to the front, which makes two.
  EXPECT_EQ(workspace.runningApplications().size(), 2u);

  activate(*wm, bare);  // no class, no pid: the instance name stands in
  pumpFor(*watched, front, 0.2);
  EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "bare");

  // Both requests go over one connection and are handled in order, so the property names a window
  // that no longer exists when the watcher looks it up.
  XDestroyWindow(wm->get(), bare);
  activate(*wm, bare);  // a window that is gone: nothing in front
  pumpFor(*watched, front, 0.2);
  EXPECT_FALSE(workspace.frontmostApplication());

  activate(*wm, 0);
  pumpFor(*watched, front, 0.2);
  EXPECT_FALSE(workspace.frontmostApplication());
}

void focus(XDisplay& display, ::Window window) {
  XMapWindow(display.get(), window);
  // X refuses the focus to a window that is not viewable, so the mapping is completed first.
  XSync(display.get(), False);
  XSetInputFocus(display.get(), window, RevertToPointerRoot, CurrentTime);
  XSync(display.get(), False);
}

TEST(X11FrontApplicationTest, WithoutTheActiveWindowPropertyTheFocusedWindowsTopLevelClientIsInFront) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  auto watched = std::move(*XDisplay::open(xvfb.display()));
  auto person = std::move(*XDisplay::open(xvfb.display()));
  const ::Window notes = makeAppWindow(*person, "notes", "Notes", 4242);
  XMapWindow(person->get(), notes);
  const ::Window field = XCreateSimpleWindow(person->get(), notes, 0, 0, 5, 5, 0, 0, 0);  // no class of its own
  XMapWindow(person->get(), field);
  XSync(person->get(), False);

  Workspace workspace;
  X11FrontApplication front(*watched, workspace);
  front.start();
  EXPECT_FALSE(workspace.frontmostApplication()) << "the focus follows the pointer over the root: nobody in front";

  focus(*person, field);
  pumpFor(*watched, front, 0.2);
  ASSERT_TRUE(workspace.frontmostApplication());
  EXPECT_EQ(workspace.frontmostApplication()->pid, 4242) << "walked up from the focused field to its window";

  // A window made after the start, and a client inside a frame it did not make.
  const ::Window term = makeAppWindow(*person, "kitty", "kitty", 4343);
  // Lets the watcher handle the new window's creation before the focus moves to it.
  pumpFor(*watched, front, 0.1);
  focus(*person, term);
  pumpFor(*watched, front, 0.2);
  EXPECT_EQ(front.activeClass(), "kitty");

  // The frame has neither a class nor WM_STATE, so it cannot itself pass for the application.
  const ::Window frame = XCreateSimpleWindow(person->get(), person->root(), 0, 0, 30, 30, 0, 0, 0);
  pumpFor(*watched, front, 0.1);
  const ::Window mail = makeAppWindow(*person, "mail", "Mail", 4444);
  // WM_STATE holds a state and an icon window: 1 is NormalState, 0 is no icon. A window manager
  // sets it on the client, which marks mail, not the frame around it, as the window to report.
  long normal[2] = {1, 0};
  XChangeProperty(person->get(), mail, person->atom("WM_STATE"), person->atom("WM_STATE"), 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(normal), 2);
  XReparentWindow(person->get(), mail, frame, 0, 0);
  XMapWindow(person->get(), frame);
  focus(*person, mail);
  pumpFor(*watched, front, 0.2);
  EXPECT_EQ(workspace.frontmostApplication()->pid, 4444);

  // The focus is still in mail, so getting 4242 instead of 4444 shows that the property wins over
  // the focus.
  activate(*person, notes);  // a window manager that names the active window decides
  pumpFor(*watched, front, 0.2);
  EXPECT_EQ(workspace.frontmostApplication()->pid, 4242);
}

TEST(X11DisplayTest, ALostServerEndsTheProcessWithOneClearLine) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  const pid_t server = xvfb.pid();
  const std::string name = xvfb.display();
  // The statement runs in a child process, which has to end by itself with status 1 and this line
  // on stderr. The loop has no exit of its own, so the exit must come from inside waitEvent().
  EXPECT_EXIT(
      {
        auto display = std::move(*XDisplay::open(name));
        ::kill(server, SIGKILL);
        XEvent event;
        for (;;) display->waitEvent(event, 1);
      },
      ::testing::ExitedWithCode(1), "tavrin: the X display closed the connection; quitting");
}

TEST(X11DisplayTest, AnUnreachableDisplayIsReportedNotFatal) {
  EXPECT_FALSE(XDisplay::reachable(":4711"));
  const auto opened = XDisplay::open(":4711");
  // A failed open comes back as an error value, and the process goes on to compare its message.
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "cannot open the X11 display \":4711\"");
}

}  // namespace
}  // namespace tavrin::platform::x11
