// The synthetic check by the real executable on a real desktop with no other
// window open: it opens a text window of its own, names it, types into it
// through the clipboard and Control+V, judges by what arrived, and closes it.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform_x11/openbox_session.h"
#include "real_desktop_fixture.h"

namespace tavrin::testing {
namespace {

constexpr const char* kWindowTitle = "Tavrin Test Window";

class RealDesktopSyntheticCheckTest : public RealDesktopFixture {
 protected:
  // Starts `tavrin --synthetic-check` and follows the check to its end.
  void run();

  // Whether any window on the screen is titled `title` (WM_NAME or _NET_WM_NAME).
  // A window manager puts each window in a frame: the frames' children count too.
  bool windowTitled(const std::string& title, ::Window under = 0, int depth = 2) {
    if (under == 0) under = person_->root();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(person_->get(), under, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
      found = titled(children[i], title) || (depth > 1 && windowTitled(title, children[i], depth - 1));
    if (children != nullptr) XFree(children);
    return found;
  }

  bool titled(::Window window, const std::string& title) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(person_->get(), window, &attributes) || attributes.map_state != IsViewable) return false;
    for (const Atom name : {person_->atom("_NET_WM_NAME"), static_cast<Atom>(XA_WM_NAME)}) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(person_->get(), window, name, 0, 256, False, AnyPropertyType, &type, &format, &items,
                             &after, &data) != Success)
        continue;
      const std::string value = data != nullptr ? std::string(reinterpret_cast<char*>(data), items) : "";
      if (data != nullptr) XFree(data);
      if (value == title) return true;
    }
    return false;
  }
};

TEST_F(RealDesktopSyntheticCheckTest, WithNoOtherWindowTheCheckTypesIntoItsOwnAndClosesIt) {
  writeFile(home_ / "script.txt", "hello meena\n");
  run();
}

TEST_F(RealDesktopSyntheticCheckTest, UnderAWindowManagerTooTheCheckTypesIntoItsOwnAndClosesIt) {
  OpenboxSession openbox;
  ASSERT_TRUE(openbox.start(xvfb_.display(), person_->get())) << "openbox did not start";
  writeFile(home_ / "script.txt", "hello meena\n");
  run();
}

void RealDesktopSyntheticCheckTest::run() {
  tavrin_ = spawn({(buildDir() / "tavrin").string(), "--synthetic-check"}, environment(), home_ / "tavrin.err");
  ASSERT_TRUE(waitFor([&] { return windowTitled(kWindowTitle); }, 60))
      << readFile(home_ / "tavrin.err") << readFile(logFile());
  ASSERT_TRUE(waitFor([&] { return readFile(logFile()).find("arrival window=") != std::string::npos; }, 60))
      << readFile(home_ / "tavrin.err") << readFile(logFile());
  const std::string log = readFile(logFile());
  EXPECT_NE(log.find(std::string("arrival window=\"") + kWindowTitle + "\" arrived=true"), std::string::npos)
      << log;
  EXPECT_NE(log.find("paste     outcome"), std::string::npos) << log;
  EXPECT_TRUE(waitFor([&] { return readFile(home_ / "status.txt").find("Test passed") != std::string::npos; }, 5))
      << readFile(home_ / "status.txt") << readFile(logFile());
  EXPECT_TRUE(waitFor([&] { return !windowTitled(kWindowTitle); }, 5)) << "the check's window is still open";
}

}  // namespace
}  // namespace tavrin::testing
