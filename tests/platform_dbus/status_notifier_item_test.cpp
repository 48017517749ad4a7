/*
 * Drives a status item over D-Bus the way a desktop panel would: every test starts a private bus,
 * puts a StatusItem on it through StatusNotifierItem, and checks what arrives on either side. The
 * item is served by the test's own thread, so blocking client calls go to a second thread through
 * whileServing(), which keeps pumping the item until the answer is in. Work the item leaves for
 * after its reply, or does by itself, needs RunLoop::main() to run instead. Menu tests fetch the
 * exported layout and flatten it to "id:label" strings, and the ids found there are the ones sent
 * back in clicks. Two tests let a Python client with the host's menu library do the asking.
 */
#include "platform/dbus/status_notifier_item.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "platform/ui/graphics.h"
#include "platform/ui/image.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_object.h"
#include "platform_dbus/private_bus.h"
#include "platform_dbus/test_watcher.h"

namespace tavrin::platform::dbus {
namespace {

// Runs a tray's call on another thread while this one serves the item.
template <typename Call>
auto whileServing(StatusNotifierItem& item, Call call) {
  // std::launch::async forces a real thread. With a deferred launch wait_for() would never report
  // ready and the loop below would spin forever. The 5 ms wait is also the longest pause between
  // two pumps while the call is outstanding.
  auto result = std::async(std::launch::async, call);
  while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) item.pump();
  // The future is ready by now, so this does not block; an exception thrown in the call comes out
  // here, on the test's thread.
  return result.get();
}

// Follows one item through a whole exchange: registration, title, icon, menu layout, and last a
// click. The same tray connection serves all the reads, one at a time, because each whileServing()
// ends before the next begins.
TEST(StatusNotifierItemTest, ATrayWatcherSeesTheItemReadsItsTitleAndClicksItsMenu) {
  // Declared first so that it is destroyed last: the watcher and the item both go before the bus
  // they are connected to.
  PrivateBus session;
  ASSERT_FALSE(session.address().empty()) << "dbus-daemon did not start";
  TestWatcher watcher(session.address());

  StatusItem status(StatusItemLength::variable);
  status.button()->setToolTip(std::string("Ready · Tap Right ⌘ to dictate"));
  // A red square as the status item's image.
  status.button()->setImage(Image::drawing(Size{16, 16}, [](GraphicsContext& context, const Rect& rect) {
    // Full red, opaque, is a colour whose bytes tell the channel order apart: as ARGB a pixel
    // begins 255, 255, 0, where BGRA would begin 0, 0, 255.
    context.fillRect(rect, Color::srgb(1, 0, 0));
  }));
  auto menu = std::make_shared<Menu>();
  ActionHandlers actions;
  int settingsOpened = 0;
  actions.on("openSettings", [&settingsOpened](UIObject*) { ++settingsOpened; });
  menu->addItem("Settings…", "openSettings")->setTarget(&actions);
  menu->addItem(MenuItem::separatorItem());
  // No handler is registered for "quit" here; the entry is needed just for its place in the layout
  // and is not clicked.
  menu->addItem("Quit Tavrin", "quit")->setTarget(&actions);
  status.setMenu(menu);

  auto item = StatusNotifierItem::start(status, session.address());
  ASSERT_TRUE(item) << item.error().message;
  // The item's own bus is used from this thread only; the watcher answers on its own.
  const bool registered = (*item)->registerWithWatcher();
  EXPECT_TRUE(registered);
  // Comparing the whole list also proves that the item registered once and under its own bus name.
  EXPECT_EQ(watcher.registered(), std::vector<std::string>{(*item)->busName()});

  sd_bus* tray = connectTo(session.address());
  ASSERT_NE(tray, nullptr);
  const std::string name = (*item)->busName();
  const std::string title = whileServing(**item, [&] {
    char* value = nullptr;
    // This call blocks until the item replies. Made on the thread that pumps the item, it would
    // wait for an answer nobody is there to give.
    sd_bus_get_property_string(tray, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title",
                               nullptr, &value);
    std::string text = value != nullptr ? value : "";
    // sd-bus hands the string over as allocated memory, so it is copied and then freed; free()
    // also accepts the null left by a failed read.
    free(value);
    return text;
  });
  EXPECT_EQ(title, "Ready · Tap Right ⌘ to dictate");

  // The icon is the image drawn at every tray size, ARGB in network order:
  // per image its side, whether it is whole, and its middle pixel.
  const std::vector<std::vector<int>> icons = whileServing(**item, [&] {
    sd_bus_message* reply = nullptr;
    std::vector<std::vector<int>> found;
    if (sd_bus_get_property(tray, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap",
                            nullptr, &reply, "a(iiay)") < 0) {
      // An empty list cannot equal the six expected icons, so a failed call shows up as a failed
      // comparison below.
      return found;
    }
    sd_bus_message_enter_container(reply, 'a', "(iiay)");
    // Entering returns 0 at the end of the array and a negative number on error, so the loop ends
    // on both.
    while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
      int width = 0;
      int height = 0;
      sd_bus_message_read(reply, "ii", &width, &height);
      const void* bytes = nullptr;
      std::size_t size = 0;
      // The bytes are lent by the message, not copied. They stay valid until the unref after the
      // loop, so reading them after leaving the struct is fine.
      sd_bus_message_read_array(reply, 'y', &bytes, &size);
      sd_bus_message_exit_container(reply);
      const auto* argb = static_cast<const std::uint8_t*>(bytes);
      // Byte offset of the centre pixel, four bytes per pixel. For a 16 by 16 icon it is (8 * 16 +
      // 8) * 4 = 544, inside the 1024 bytes the icon should have.
      const std::size_t middle = (static_cast<std::size_t>(height / 2) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(width / 2)) * 4;
      std::vector<int> one = {width, height, size == static_cast<std::size_t>(width * height * 4) ? 1 : 0};
      // Guards the read against a short or empty array. Such an icon keeps a row of three numbers
      // and so differs from the expected six.
      if (middle + 3 < size) one.insert(one.end(), {argb[middle], argb[middle + 1], argb[middle + 2]});
      found.push_back(one);
    }
    sd_bus_message_unref(reply);
    return found;
  });
  std::vector<std::vector<int>> expected;
  // Each row is width, height, 1 for a complete byte count, then alpha, red and green of the
  // middle pixel. The order of the sides matters too, since the lists are compared whole.
  for (const int side : {16, 22, 24, 32, 48, 64}) expected.push_back({side, side, 1, 255, 255, 0});
  EXPECT_EQ(icons, expected);

  // The exported layout lists the menu's entries; clicking the first performs its action.
  const std::vector<std::string> labels = whileServing(**item, [&] {
    sd_bus_message* reply = nullptr;
    std::vector<std::string> found;
    // Arguments are the parent id 0 for the root, depth -1 for no limit, and an empty list of
    // property names, which asks for every property.
    if (sd_bus_call_method(tray, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", nullptr, &reply,
                           "iias", 0, -1, 0) < 0) {
      return found;
    }
    std::uint32_t revision = 0;
    sd_bus_message_read(reply, "u", &revision);
    sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    int id = 0;
    sd_bus_message_read(reply, "i", &id);
    // The reader moves strictly forward, so the root's properties must be skipped before its
    // children can be entered.
    sd_bus_message_skip(reply, "a{sv}");
    sd_bus_message_enter_container(reply, 'a', "v");
    while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
      sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
      sd_bus_message_read(reply, "i", &id);
      sd_bus_message_enter_container(reply, 'a', "{sv}");
      // Stands for an entry without a label, which is how the separator shows up: "2:-".
      std::string label = "-";
      while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(reply, "s", &key);
        if (std::string(key) == "label") {
          const char* text = nullptr;
          sd_bus_message_read(reply, "v", "s", &text);
          label = text;
        } else {
          sd_bus_message_skip(reply, "v");
        }
        sd_bus_message_exit_container(reply);
      }
      sd_bus_message_exit_container(reply);
      // This menu has no submenus, so the children are passed over; readEntries() below is the
      // variant that descends into them.
      sd_bus_message_skip(reply, "av");
      // Two levels were entered for each child, the variant and the struct inside it, so two must
      // be left before the next child can be entered.
      sd_bus_message_exit_container(reply);
      sd_bus_message_exit_container(reply);
      found.push_back(std::to_string(id) + ":" + label);
    }
    sd_bus_message_unref(reply);
    return found;
  });
  // The separator uses up an id of its own, which is why Quit Tavrin is 3 and not 2.
  EXPECT_EQ(labels, (std::vector<std::string>{"1:Settings…", "2:-", "3:Quit Tavrin"}));
  const int clicked = whileServing(**item, [&] {
    // The payload is the entry's id, the event name, a variant holding an empty string as data,
    // and a timestamp of 0. Id 1 is the one the layout gave Settings….
    return sd_bus_call_method(tray, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr, nullptr,
                              "isvu", 1, "clicked", "s", "", 0u);
  });
  EXPECT_GE(clicked, 0);
  // The main run loop has not run in this test, so the action must have been performed while the
  // item was pumped.
  EXPECT_EQ(settingsOpened, 1);
  sd_bus_flush_close_unref(tray);
}

// The entries of a layout reply's child array as "id:label", submenus' entries after their parent.
void readEntries(sd_bus_message* reply, std::vector<std::string>& found) {
  // The reader must stand right before an "av". The function consumes exactly that array, leaving
  // the caller free to go on with whatever follows it.
  sd_bus_message_enter_container(reply, 'a', "v");
  while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
    sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    int id = 0;
    sd_bus_message_read(reply, "i", &id);
    sd_bus_message_enter_container(reply, 'a', "{sv}");
    std::string label = "-";
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(reply, "s", &key);
      if (std::string(key) == "label") {
        const char* text = nullptr;
        sd_bus_message_read(reply, "v", "s", &text);
        label = text;
      } else {
        sd_bus_message_skip(reply, "v");
      }
      sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
    found.push_back(std::to_string(id) + ":" + label);
    // After the properties the reader stands before the child's own "av". An entry without a
    // submenu has an empty array there, which is still entered and left, so the exits below match
    // for leaves and parents alike.
    readEntries(reply, found);
    sd_bus_message_exit_container(reply);
    sd_bus_message_exit_container(reply);
  }
  sd_bus_message_exit_container(reply);
}

// What one GetLayout reply said. The defaults, revision 0 and no entries, are also what a failed
// call yields.
struct Layout {
  unsigned revision = 0;
  std::vector<std::string> entries;
};

// Fetches the whole tree from the root and flattens it. It blocks on the item's reply, so it has
// to be run inside whileServing().
Layout readLayout(sd_bus* tray, const std::string& name) {
  Layout layout;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(tray, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", nullptr, &reply, "iias",
                         0, -1, 0) < 0) {
    return layout;
  }
  sd_bus_message_read(reply, "u", &layout.revision);
  sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
  int root = 0;
  sd_bus_message_read(reply, "i", &root);
  sd_bus_message_skip(reply, "a{sv}");
  readEntries(reply, layout.entries);
  sd_bus_message_unref(reply);
  return layout;
}

// Match callback that notes the revision of each signal. `data` must be the vector given to
// sd_bus_match_signal(), which has to outlive the match. It runs inside sd_bus_process(), thus on
// the thread that waits for the signal, and returns 0 so that the message is not held back from
// other handlers.
int onLayoutUpdated(sd_bus_message* message, void* data, sd_bus_error*) {
  std::uint32_t revision = 0;
  int parent = 0;
  if (sd_bus_message_read(message, "ui", &revision, &parent) >= 0) {
    static_cast<std::vector<unsigned>*>(data)->push_back(revision);
  }
  return 0;
}

// The tray's bus until a LayoutUpdated arrived or 5 s passed; the revisions seen.
std::vector<unsigned> awaitLayoutUpdated(sd_bus* tray, std::vector<unsigned>& seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.empty() && std::chrono::steady_clock::now() < until) {
    // A positive result means something was handled and more may be queued, so the queue is
    // emptied before waiting.
    if (sd_bus_process(tray, nullptr) > 0) continue;
    // The timeout is in microseconds: at most 20 ms pass before the 5 s limit is checked again.
    sd_bus_wait(tray, 20000);
  }
  return seen;
}

// Checks the cycle a menu change sets off: menuChanged() notices it, a signal carries the new
// revision, and the tray fetches the layout again. The submenu then goes through the same exported
// layout once it has been filled.
TEST(StatusNotifierItemTest, AChangedMenuIsSignalledAndTheTrayReadsItAgainWithItsSubmenu) {
  PrivateBus session;
  ASSERT_FALSE(session.address().empty());
  StatusItem status(StatusItemLength::variable);
  ActionHandlers actions;
  int picked = 0;
  actions.on("pickMicrophone", [&picked](UIObject*) { ++picked; });
  // The status menu is the application's; the item has none of its own.
  auto menu = std::make_shared<Menu>();
  menu->addItem("Ready");
  auto microphones = std::make_shared<Menu>();
  menu->addItem("Microphone")->setSubmenu(microphones);
  // Filled only when it is about to open, as the status menu's microphone list is.
  microphones->onNeedsUpdate = [&actions](Menu& list) {
    list.removeAllItems();
    list.addItem("USB Microphone", "pickMicrophone")->setTarget(&actions);
  };
  auto item = StatusNotifierItem::start(status, session.address());
  ASSERT_TRUE(item) << item.error().message;
  (*item)->setMenuSource([&menu] { return menu; });
  const std::string name = (*item)->busName();
  sd_bus* tray = connectTo(session.address());
  ASSERT_NE(tray, nullptr);
  std::vector<unsigned> updates;
  // The match is in place before the menu changes, so the signal cannot slip by. Adding it waits
  // for the bus daemon, not for the item, hence no whileServing().
  ASSERT_GE(sd_bus_match_signal(tray, nullptr, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated",
                                onLayoutUpdated, &updates),
            0);

  const Layout first = whileServing(**item, [&] { return readLayout(tray, name); });
  // The submenu has not been opened yet, so its callback has not filled it and Microphone has no
  // entries after it.
  EXPECT_EQ(first.entries, (std::vector<std::string>{"1:Ready", "2:Microphone"}));
  EXPECT_FALSE((*item)->menuChanged()) << "nothing changed, nothing to redraw";

  menu->itemAt(0)->setTitle("Recording");
  EXPECT_TRUE((*item)->menuChanged());
  const auto seen = whileServing(**item, [&] { return awaitLayoutUpdated(tray, updates); });
  // Exactly one signal for one change. The vector is not cleared afterwards, so another
  // awaitLayoutUpdated() on it would return at once with the old revision.
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_GT(seen[0], first.revision);
  const Layout second = whileServing(**item, [&] { return readLayout(tray, name); });
  // The signal and the layout must name the same revision, or a tray could not tell whether what
  // it read is already the announced state.
  EXPECT_EQ(second.revision, seen[0]);
  EXPECT_EQ(second.entries, (std::vector<std::string>{"1:Recording", "2:Microphone"}));

  // Opening the submenu fills it: the tray is told to read the layout again.
  const int needUpdate = whileServing(**item, [&] {
    sd_bus_message* reply = nullptr;
    // sd-bus writes a D-Bus boolean into an int, so this must not be a bool. The -1 marks a call
    // that failed, distinct from the answers 0 and 1.
    int answer = -1;
    if (sd_bus_call_method(tray, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", nullptr, &reply,
                           "i", 2) >= 0) {
      sd_bus_message_read(reply, "b", &answer);
    }
    sd_bus_message_unref(reply);
    return answer;
  });
  EXPECT_EQ(needUpdate, 1);
  const Layout third = whileServing(**item, [&] { return readLayout(tray, name); });
  // The row's id comes from its parent and its place: first row under entry 2 gives 2001. The
  // click below relies on that id.
  EXPECT_EQ(third.entries, (std::vector<std::string>{"1:Recording", "2:Microphone", "2001:USB Microphone"}));
  const int clicked = whileServing(**item, [&] {
    return sd_bus_call_method(tray, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr, nullptr,
                              "isvu", 2001, "clicked", "s", "", 0u);
  });
  EXPECT_GE(clicked, 0);
  EXPECT_EQ(picked, 1);
  sd_bus_flush_close_unref(tray);
}

// A tray's plain click (Activate) and its request for the menu (ContextMenu):
// each handler hears the place after the tray has its reply, and an item gone
// by then hears nothing; without an Activate handler the item is clicked.
TEST(StatusNotifierItemTest, ATraysClicksReachTheirHandlersWithTheirPlaceAfterTheReply) {
  PrivateBus session;
  ASSERT_FALSE(session.address().empty());
  using Setter = void (StatusNotifierItem::*)(std::function<void(int, int)>);
  // Both methods carry a place and are held to the same rules, so the loop pairs each D-Bus method
  // name with the setter of its handler and tests them alike.
  const std::vector<std::pair<const char*, Setter>> calls = {
      {"ContextMenu", &StatusNotifierItem::setContextMenuHandler},
      {"Activate", &StatusNotifierItem::setActivateHandler},
  };
  for (const auto& [method, setHandler] : calls) {
    SCOPED_TRACE(method);
    StatusItem status(StatusItemLength::variable);
    auto item = StatusNotifierItem::start(status, session.address());
    ASSERT_TRUE(item) << item.error().message;
    std::vector<std::pair<int, int>> asked;
    ((**item).*setHandler)([&asked](int x, int y) { asked.emplace_back(x, y); });
    sd_bus* tray = connectTo(session.address());
    ASSERT_NE(tray, nullptr);
    const std::string name = (*item)->busName();
    // `method` is a structured binding, which not every compiler lets a lambda capture implicitly;
    // naming it in the capture copies the pointer.
    auto call = [&, method = method](int x, int y) {
      return sd_bus_call_method(tray, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                nullptr, nullptr, "ii", x, y);
    };
    EXPECT_GE(whileServing(**item, [&] { return call(310, 24); }), 0);
    // The pump has sent the reply, but the main run loop has not run yet, and that is where the
    // handler is called from.
    EXPECT_TRUE(asked.empty()) << "what the click opens opens after the reply";
    RunLoop::main().runUntil([&asked] { return !asked.empty(); }, 2);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{310, 24}}));

    // This second click is answered, but the item is destroyed before the main run loop gets a
    // turn, so its handler call is still outstanding at that moment.
    EXPECT_GE(whileServing(**item, [&] { return call(5, 6); }), 0);
    (*item).reset();
    // The condition is never true, so the loop runs its full 0.1 s and gives a wrongly surviving
    // call the time to show itself.
    RunLoop::main().runUntil([] { return false; }, 0.1);
    // Still one entry, the (310, 24) from before; the place (5, 6) was never delivered.
    EXPECT_EQ(asked.size(), 1U);
    sd_bus_flush_close_unref(tray);
  }

  // Second half: an item with no Activate handler, where the click must end in the action of the
  // status item's button.
  StatusItem status(StatusItemLength::variable);
  ActionHandlers actions;
  int clicked = 0;
  actions.on("statusItemClicked", [&clicked](UIObject*) { ++clicked; });
  status.button()->setTarget(&actions);
  status.button()->setAction("statusItemClicked");
  auto item = StatusNotifierItem::start(status, session.address());
  ASSERT_TRUE(item) << item.error().message;
  sd_bus* tray = connectTo(session.address());
  const std::string name = (*item)->busName();
  EXPECT_GE(whileServing(**item, [&] {
              return sd_bus_call_method(tray, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                        "Activate", nullptr, nullptr, "ii", 1, 2);
            }),
            0);
  // As with the handlers, the action needs a turn of the main run loop; the 2 s limit keeps a lost
  // click from hanging the test.
  RunLoop::main().runUntil([&clicked] { return clicked > 0; }, 2);
  EXPECT_EQ(clicked, 1);
  sd_bus_flush_close_unref(tray);
}

// The private bus has no TestWatcher on it, so nobody owns the watcher's name. The caller must
// learn this from the false result alone, with nothing written to stderr.
TEST(StatusNotifierItemTest, WithoutAWatcherRegistrationFailsQuietlyForTheCallerToFallBack) {
  PrivateBus session;
  ASSERT_FALSE(session.address().empty());
  StatusItem status(StatusItemLength::variable);
  auto item = StatusNotifierItem::start(status, session.address());
  ASSERT_TRUE(item) << item.error().message;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE((*item)->registerWithWatcher());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The panel starts after the application: its watcher's name appearing on the
// bus gets the item registered, with the icon folder and name it was given.
TEST(StatusNotifierItemTest, AWatcherThatStartsLaterGetsTheItemAndItsIconTheme) {
  PrivateBus session;
  ASSERT_FALSE(session.address().empty());
  StatusItem status(StatusItemLength::variable);
  auto item = StatusNotifierItem::start(status, session.address());
  ASSERT_TRUE(item) << item.error().message;
  (*item)->setIconTheme("/opt/tavrin/Resources/icons", "tavrin");
  // Fails because no watcher exists yet, which is the starting point this test needs.
  EXPECT_FALSE((*item)->registerWithWatcher());
  TestWatcher watcher(session.address());
  // Neither pump() nor registerWithWatcher() is called from here on, so the item has to notice the
  // watcher by itself while the main run loop turns.
  RunLoop::main().runUntil([&] { return !watcher.registered().empty(); }, 5);
  // A single entry: the failed first attempt and the later one must not add up to two
  // registrations.
  EXPECT_EQ(watcher.registered(), std::vector<std::string>{(*item)->busName()});
  EXPECT_TRUE((*item)->registered());

  sd_bus* tray = connectTo(session.address());
  ASSERT_NE(tray, nullptr);
  const std::string name = (*item)->busName();
  // Takes the property's name so that both icon properties are read the same way; an unreadable
  // one comes back as "" and fails its comparison.
  const auto read = [&](const char* property) {
    return whileServing(**item, [&] {
      char* value = nullptr;
      sd_bus_get_property_string(tray, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", property,
                                 nullptr, &value);
      std::string text = value != nullptr ? value : "";
      free(value);
      return text;
    });
  };
  EXPECT_EQ(read("IconThemePath"), "/opt/tavrin/Resources/icons");
  EXPECT_EQ(read("IconName"), "tavrin");
  sd_bus_flush_close_unref(tray);
}

// A host's own dbusmenu library (libdbusmenu-glib, through GObject
// introspection) reads the menu, a submenu included, without an error about
// any entry's properties, and a click it sends reaches the entry's action.
// The client prints each entry as id:label, then clicks "Settings…".
constexpr const char* kHostClient = R"PY(
import sys
import gi
gi.require_version('Dbusmenu', '0.4')
from gi.repository import GLib, Dbusmenu
client = Dbusmenu.Client.new(sys.argv[1], '/MenuBar')
loop = GLib.MainLoop()
def walk(item, out):
    for child in item.get_children():
        out.append('%d:%s' % (child.get_id(), child.property_get('label') or child.property_get('type') or ''))
        walk(child, out)
def finish():
    root = client.get_root()
    out = []
    if root is not None:
        walk(root, out)
    print('\n'.join(out), flush=True)
    for child in (root.get_children() if root is not None else []):
        if child.property_get('label') == 'Settings…':
            child.handle_event('clicked', GLib.Variant('i', 0), 0)
    GLib.timeout_add(800, loop.quit)
    return False
GLib.timeout_add(1500, finish)
loop.run()
)PY";

TEST(StatusNotifierItemTest, AHostsOwnMenuLibraryReadsEveryEntryAndClicksOne) {
  // A missing binding fails the test with the packages named, rather than letting the client's
  // import error turn up later as missing entries.
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import gi; gi.require_version(\"Dbusmenu\", \"0.4\")' 2>/dev/null"), 0)
      << "python3-gi and gir1.2-dbusmenu-glib-0.4 (test packages) are not installed";
  PrivateBus session;
  ASSERT_FALSE(session.address().empty());
  StatusItem status(StatusItemLength::variable);
  ActionHandlers actions;
  int settingsOpened = 0;
  actions.on("openSettings", [&settingsOpened](UIObject*) { ++settingsOpened; });
  auto menu = std::make_shared<Menu>();
  menu->addItem("Ready");
  auto languages = std::make_shared<Menu>();
  languages->addItem("English", "pick")->setTarget(&actions);
  languages->addItem("Tamil", "pick")->setTarget(&actions);
  menu->addItem("Language")->setSubmenu(languages);
  menu->addItem(MenuItem::separatorItem());
  menu->addItem("Settings…", "openSettings")->setTarget(&actions);
  status.setMenu(menu);
  auto item = StatusNotifierItem::start(status, session.address());
  ASSERT_TRUE(item) << item.error().message;
  // The quoted 'EOF' keeps the shell from expanding anything in the script, and its closing mark
  // must begin a line, which holds because the script ends in a newline. The item's bus name
  // becomes sys.argv[1]. `timeout 20` ends a client that hangs, and 2>&1 brings the library's
  // warnings into the text searched below.
  const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + session.address() + "' timeout 20 /usr/bin/python3 -c \"$(cat <<'EOF'\n" +
                              std::string(kHostClient) + "EOF\n)\" '" + (*item)->busName() + "' 2>&1";
  // The client runs to its end inside this call: the pipe is read until it closes, while this
  // thread goes on answering the client's requests.
  const std::string output = whileServing(**item, [&] {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
    return text;
  });
  EXPECT_EQ(output.find("Error getting properties"), std::string::npos) << output;
  // The client prints an entry's type when it has no label, hence "3:separator". Ids under
  // Language, entry 2, are 2001 and 2002, and the separator after it continues with 3.
  for (const char* entry : {"1:Ready", "2:Language", "2001:English", "2002:Tamil", "3:separator", "4:Settings…"}) {
    // The added newline ties the match to the end of a line, so a label with extra text behind it
    // does not pass.
    EXPECT_NE(output.find(std::string(entry) + "\n"), std::string::npos) << entry << " in\n" << output;
  }
  EXPECT_EQ(settingsOpened, 1) << output;

  // The ids a host asks for by name (one that names nothing is left out), and all of them for none.
  sd_bus* tray = connectTo(session.address());
  ASSERT_NE(tray, nullptr);
  // Sends GetGroupProperties for the given ids and returns those in the reply, in reply order. The
  // properties themselves are skipped.
  auto groupIds = [&](const std::vector<int>& asked) {
    return whileServing(**item, [&] {
      std::vector<int> ids;
      sd_bus_message* call = nullptr;
      sd_bus_message* reply = nullptr;
      sd_bus_message_new_method_call(tray, &call, (*item)->busName().c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                     "GetGroupProperties");
      // The length is in bytes, not elements: three ids make 12. An empty vector gives an empty
      // array, which is the request for all entries.
      sd_bus_message_append_array(call, 'i', asked.data(), asked.size() * sizeof(int));
      sd_bus_message_append(call, "as", 0);
      if (sd_bus_call(tray, call, 0, nullptr, &reply) >= 0) {
        sd_bus_message_enter_container(reply, 'a', "(ia{sv})");
        while (sd_bus_message_enter_container(reply, 'r', "ia{sv}") > 0) {
          int id = 0;
          sd_bus_message_read(reply, "i", &id);
          sd_bus_message_skip(reply, "a{sv}");
          sd_bus_message_exit_container(reply);
          ids.push_back(id);
        }
      }
      // Reached after success and failure alike; sd-bus accepts a null message here, as `reply` is
      // when the call failed.
      sd_bus_message_unref(call);
      sd_bus_message_unref(reply);
      return ids;
    });
  };
  EXPECT_EQ(groupIds({4, 2001, 99}), (std::vector<int>{4, 2001}));
  // The root, id 0, is included, and a submenu's rows come directly after their parent: 2, 2001,
  // 2002, then 3.
  EXPECT_EQ(groupIds({}), (std::vector<int>{0, 1, 2, 2001, 2002, 3, 4}));
  sd_bus_flush_close_unref(tray);
}

// The host opens the status menu's submenus as a tray does (about-to-show,
// then "opened"): the Microphone list is filled as it opens, and a click on a
// row of each submenu reaches that row's action.
constexpr const char* kSubmenuClient = R"PY(
import sys
import gi
gi.require_version('Dbusmenu', '0.4')
from gi.repository import GLib, Dbusmenu
client = Dbusmenu.Client.new(sys.argv[1], '/MenuBar')
loop = GLib.MainLoop()
def find(item, label):
    for child in item.get_children():
        if child.property_get('label') == label:
            return child
        found = find(child, label)
        if found is not None:
            return found
    return None
def open_all():
    root = client.get_root()
    for label in ('Language', 'Microphone'):
        row = find(root, label) if root is not None else None
        if row is None:
            print('missing ' + label, flush=True)
            continue
        row.send_about_to_show(None, None)
        row.handle_event('opened', GLib.Variant('i', 0), 0)
    GLib.timeout_add(1000, click_rows)
    return False
def click_rows():
    root = client.get_root()
    for parent, label in (('Language', 'Tamil'), ('Microphone', 'USB Microphone')):
        row = find(root, parent) if root is not None else None
        entry = find(row, label) if row is not None else None
        if entry is None:
            print('missing ' + label, flush=True)
            continue
        print('%s > %s' % (parent, label), flush=True)
        entry.handle_event('clicked', GLib.Variant('i', 0), 0)
    GLib.timeout_add(800, loop.quit)
    return False
GLib.timeout_add(1500, open_all)
loop.run()
)PY";

// Submenus are where a row can get lost between being listed and being clicked, so one is filled
// in advance and the other only as it opens, and a row of each is clicked through the host's
// library.
TEST(StatusNotifierItemTest, AHostOpensTheSubmenusAndAClickInEachActs) {
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import gi; gi.require_version(\"Dbusmenu\", \"0.4\")' 2>/dev/null"), 0)
      << "python3-gi and gir1.2-dbusmenu-glib-0.4 (test packages) are not installed";
  PrivateBus session;
  ASSERT_FALSE(session.address().empty());
  StatusItem status(StatusItemLength::variable);
  ActionHandlers actions;
  std::vector<std::string> picked;
  // All rows share this action; the sender's title tells which one was clicked.
  actions.on("pick", [&picked](UIObject* sender) {
    if (auto* item = dynamic_cast<MenuItem*>(sender)) picked.push_back(item->title());
  });
  auto menu = std::make_shared<Menu>();
  menu->addItem("Ready");
  auto languages = std::make_shared<Menu>();
  languages->addItem("English", "pick")->setTarget(&actions);
  languages->addItem("Tamil", "pick")->setTarget(&actions);
  menu->addItem("Language")->setSubmenu(languages);
  // Like the status menu's microphones: listed as the submenu opens.
  auto microphones = std::make_shared<Menu>();
  int listed = 0;
  microphones->onNeedsUpdate = [&actions, &listed](Menu& list) {
    ++listed;
    // The callback may run more than once, and without clearing first each run would add the same
    // two rows again.
    list.removeAllItems();
    list.addItem("System default", "pick")->setTarget(&actions);
    list.addItem("USB Microphone", "pick")->setTarget(&actions);
  };
  menu->addItem("Microphone")->setSubmenu(microphones);
  status.setMenu(menu);
  auto item = StatusNotifierItem::start(status, session.address());
  ASSERT_TRUE(item) << item.error().message;
  const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + session.address() +
                              "' timeout 20 /usr/bin/python3 -c \"$(cat <<'EOF'\n" + std::string(kSubmenuClient) +
                              "EOF\n)\" '" + (*item)->busName() + "' 2>&1";
  const std::string output = whileServing(**item, [&] {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
    return text;
  });
  // The client prints "missing" and the label for a row it cannot find, so this fails with the
  // row's name in the output.
  EXPECT_EQ(output.find("missing"), std::string::npos) << output;
  // Broader than a library warning: a Python exception such as AttributeError in the client is
  // caught by it too.
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;
  // At least once, not exactly once, since the list may be refreshed again while the submenu is in
  // use.
  EXPECT_GE(listed, 1) << "the microphones were never listed as the submenu opened\n" << output;
  // The order is that of the client's clicks, and a row acting twice or a click reaching the
  // neighbouring row would both change the list.
  EXPECT_EQ(picked, (std::vector<std::string>{"Tamil", "USB Microphone"})) << output;
}

}  // namespace
}  // namespace tavrin::platform::dbus
