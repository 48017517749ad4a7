/*
 * Shows the application's status item in a desktop tray by exporting two objects on the session
 * bus, the item and its menu. Two tables bind property and method names to free functions, which
 * reach the StatusNotifierItem through their data pointer. pump() serves them from the main run
 * loop. Menu entries are addressed by numeric ids that appendChildren() hands out and menuOf()
 * resolves, so the two must agree. menuChanged() compares a text picture of the menu with the last
 * one and announces a new revision. start() exports; registerWithWatcher() makes the item known to
 * the tray.
 */
#include "platform/dbus/status_notifier_item.h"

#include <systemd/sd-bus.h>
#include <unistd.h>


#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/image.h"
#include "platform/ui/menu.h"

namespace tavrin::platform::dbus {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The sizes trays pick from; the icon theme's name covers any other.
constexpr int kIconSides[] = {16, 22, 24, 32, 48, 64};

StatusNotifierItem& self(void* data) { return *static_cast<StatusNotifierItem*>(data); }

// Title and tooltip both come from here. A missing button, no tooltip and an empty tooltip all end
// in the fixed name, so the tray is not handed an empty title.
std::string statusText(StatusItem& item) {
  const auto* button = item.button();
  if (button != nullptr && button->toolTip() && !button->toolTip()->empty()) return *button->toolTip();
  return "Tavrin";
}

int stringProperty(sd_bus_message* reply, const std::string& value) { return sd_bus_message_append(reply, "s", value.c_str()); }

int getTitle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  return stringProperty(reply, statusText(self(data).item()));
}
int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return stringProperty(reply, "tavrin");
}
int getCategory(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return stringProperty(reply, "ApplicationStatus");
}
int getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return stringProperty(reply, "Active");
}
int getIconName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  return stringProperty(reply, self(data).iconName());
}
int getIconThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                     sd_bus_error*) {
  return stringProperty(reply, self(data).iconThemePath());
}
int getMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // The tray finds the menu object by this path, so it has to be the one start() exports
  // kMenuTable under.
  return sd_bus_message_append(reply, "o", kMenuPath);
}
int getItemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  // A D-Bus boolean is passed as an int. False tells the tray that a plain click is to come as
  // Activate and not to open the menu.
  return sd_bus_message_append(reply, "b", 0);
}
int getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  const std::string text = statusText(self(data).item());
  // The struct holds an icon name, a list of pixmaps, a heading and the text. The 0 below is the
  // element count of that list: it goes out empty, and the icon name alone stands for the picture.
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_append(reply, "s", self(data).iconName().c_str());
  if (r >= 0) r = sd_bus_message_append(reply, "a(iiay)", 0);
  if (r >= 0) r = sd_bus_message_append(reply, "ss", "Tavrin", text.c_str());
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// One image as ARGB32 in network byte order, from straight RGBA.
int appendPixmap(sd_bus_message* reply, int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> argb(rgba.size());
  // Alpha moves from last to first: the bytes 10 20 30 FF (red, green, blue, alpha) become FF 10
  // 20 30. Writing single bytes gives network order whatever the host's own order is. The i + 3
  // bound stops before an incomplete last pixel.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  int r = sd_bus_message_open_container(reply, 'r', "iiay");
  if (r >= 0) r = sd_bus_message_append(reply, "ii", width, height);
  if (r >= 0) r = sd_bus_message_append_array(reply, 'y', argb.data(), argb.size());
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// The button's image drawn at every size a tray may want.
int getIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  const auto* button = self(data).item().button();
  // Without a button or an image the array is closed with nothing in it, which still matches the
  // declared type.
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  if (button != nullptr && button->image()) {
    for (const int side : kIconSides) {
      if (r < 0) break;
      const double points = side;
      const Bitmap bitmap = button->image()->withSize(Size{points, points}).rasterize(1.0);
      r = appendPixmap(reply, bitmap.pixelWidth(), bitmap.pixelHeight(), bitmap.rgba());
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// What a plain click opens (the quick controls) opens after the reply, as the context menu does.
int onActivate(sd_bus_message* message, void* data, sd_bus_error*) {
  int x = 0, y = 0;
  const int r = sd_bus_message_read(message, "ii", &x, &y);
  if (r < 0) return r;
  // The item may be destroyed between this reply and the queued task, so the raw pointer is used
  // only after the weak lifetime token has been checked. SecondaryActivate is bound to this
  // handler as well.
  StatusNotifierItem* notifier = &self(data);
  RunLoop::main().async([notifier, alive = notifier->lifetime(), x, y] {
    if (!alive.expired()) notifier->activateAt(x, y);
  });
  return sd_bus_reply_method_return(message, "");
}
int onIgnored(sd_bus_message* message, void*, sd_bus_error*) { return sd_bus_reply_method_return(message, ""); }

int onWatcherOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
  const char* name = nullptr;
  const char* before = nullptr;
  const char* now = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &before, &now) < 0 || now == nullptr) return 0;
  StatusNotifierItem* notifier = &self(data);
  // The three strings are the name, its old owner and its new owner. An empty new owner means the
  // watcher left the bus; a non-empty one means it came or was replaced, and both of these go to
  // watcherAppeared().
  const bool gone = *now == '\0';
  // Registering calls the watcher, which must not happen inside this callback.
  RunLoop::main().async([notifier, alive = notifier->lifetime(), gone] {
    if (alive.expired()) return;
    if (gone) {
      notifier->watcherVanished();
    } else {
      notifier->watcherAppeared();
    }
  });
  return 0;
}

// The tray leaves drawing the menu to us. It opens after the reply, so the
// tray is never kept waiting while the menu holds the pointer.
int onContextMenu(sd_bus_message* message, void* data, sd_bus_error*) {
  int x = 0, y = 0;
  const int r = sd_bus_message_read(message, "ii", &x, &y);
  if (r < 0) return r;
  StatusNotifierItem* notifier = &self(data);
  RunLoop::main().async([notifier, alive = notifier->lifetime(), x, y] {
    if (!alive.expired()) notifier->contextMenuAt(x, y);
  });
  return sd_bus_reply_method_return(message, "");
}

// Entry ids: a top-level entry at index i is i + 1; entry j of its submenu
// is (i + 1) * kSubmenuIds + j + 1.
constexpr int kSubmenuIds = 1000;

// What the tray shows for an entry: its title, else its styled title as plain
// text (value columns and a second line kept apart by spaces).
std::string labelOf(const MenuItem& entry) {
  // A styled title "Today\t12" comes out as "Today 12"; an entry with neither kind of title gets
  // an empty label.
  if (!entry.title().empty() || !entry.attributedTitle()) return entry.title();
  std::string text = entry.attributedTitle()->string();
  for (char& c : text) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return text;
}

int appendProperties(sd_bus_message* reply, const MenuItem& entry) {
  // The number after a{sv} counts the entries that follow and has to change with them, since the
  // variadic call cannot check it. onGetProperty answers the same properties one at a time, so a
  // change here belongs there too.
  if (entry.isSeparatorItem()) return sd_bus_message_append(reply, "a{sv}", 1, "type", "s", "separator");
  const std::string label = labelOf(entry);
  const int enabled = entry.isEnabled() ? 1 : 0;
  const int visible = entry.isHidden() ? 0 : 1;
  if (entry.hasSubmenu()) {
    return sd_bus_message_append(reply, "a{sv}", 4, "label", "s", label.c_str(), "enabled", "b", enabled, "visible",
                                 "b", visible, "children-display", "s", "submenu");
  }
  // Entries with a submenu have returned above, so they carry no check mark. States other than off
  // are sent as 1.
  if (entry.state() != ControlState::off) {
    return sd_bus_message_append(reply, "a{sv}", 5, "label", "s", label.c_str(), "enabled", "b", enabled, "visible",
                                 "b", visible, "toggle-type", "s", "checkmark", "toggle-state", "i", 1);
  }
  return sd_bus_message_append(reply, "a{sv}", 3, "label", "s", label.c_str(), "enabled", "b", enabled, "visible", "b",
                               visible);
}

// Declared ahead because appendEntry and appendChildren call each other. The recursion ends at the
// second level: children are asked for only when parentId is 0, and otherwise a null menu is
// passed on, which gives an empty list.
int appendEntry(sd_bus_message* reply, int id, const MenuItem& entry, bool withChildren);

// The entries of `menu` as variants; top-level ones carry their submenu's entries.
int appendChildren(sd_bus_message* reply, const Menu* menu, int parentId) {
  int r = sd_bus_message_open_container(reply, 'a', "v");
  for (std::size_t i = 0; menu != nullptr && r >= 0 && i < menu->numberOfItems(); ++i) {
    // Index 4 at the top level gives id 5; in the submenu of entry 2 the same index gives 2 * 1000
    // + 5 = 2005. The ids stay apart while each menu holds at most 999 entries.
    const int id = parentId == 0 ? static_cast<int>(i + 1) : parentId * kSubmenuIds + static_cast<int>(i + 1);
    r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
    if (r >= 0) r = appendEntry(reply, id, *menu->itemAt(i), parentId == 0);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int appendEntry(sd_bus_message* reply, int id, const MenuItem& entry, bool withChildren) {
  int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(reply, "i", id);
  if (r >= 0) r = appendProperties(reply, entry);
  if (r >= 0) r = appendChildren(reply, withChildren ? entry.submenu().get() : nullptr, id);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// The menu an entry id belongs to and its index there; null when there is none.
Menu* menuOf(const MenuPtr& menu, int id, std::size_t& index) {
  // Id 2005 splits into top 2 and inner 5: the entry at index 4 in the submenu of the entry at
  // index 1. Id 7 is index 6 of the menu itself. `index` is written only when a menu is returned.
  if (!menu || id <= 0) return nullptr;
  const int top = id < kSubmenuIds ? id : id / kSubmenuIds;
  MenuItem* entry = menu->itemAt(static_cast<std::size_t>(top - 1));
  if (entry == nullptr) return nullptr;
  if (id < kSubmenuIds) {
    index = static_cast<std::size_t>(top - 1);
    return menu.get();
  }
  const int inner = id % kSubmenuIds;
  // An id such as 3000 has no inner part; submenu entries count from 1, so it names nothing.
  if (inner == 0 || !entry->submenu()) return nullptr;
  index = static_cast<std::size_t>(inner - 1);
  return entry->submenu().get();
}

int onGetLayout(sd_bus_message* message, void* data, sd_bus_error*) {
  auto& notifier = self(data);
  const MenuPtr menu = notifier.menu();
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(message, &reply);
  if (r >= 0) r = sd_bus_message_append(reply, "u", notifier.menuRevision());
  if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(reply, "i", 0);
  if (r >= 0) r = sd_bus_message_append(reply, "a{sv}", 1, "children-display", "s", "submenu");
  if (r >= 0) r = appendChildren(reply, menu.get(), 0);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  // A null bus means the connection the reply belongs to. The message is released below whether or
  // not the steps succeeded, and a negative result goes back to sd-bus, which answers the call
  // with an error.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// An entry clicked in the tray's menu, unless a dialog blocks the application (it comes forward).
void clickEntry(Menu& owner, std::size_t index) {
  // A true result ends the click here, so no menu action runs beneath an open dialog. onEvent and
  // onEventGroup both come through this function.
  if (Application::shared().bringModalForward()) return;
  owner.performActionForItemAt(index);
}

int onEvent(sd_bus_message* message, void* data, sd_bus_error*) {
  int id = 0;
  const char* kind = nullptr;
  int r = sd_bus_message_read(message, "is", &id, &kind);
  if (r < 0) return r;
  std::size_t index = 0;
  Menu* owner = menuOf(self(data).menu(), id, index);
  // Other kinds of event, the root and ids that name no entry do nothing, yet the call is still
  // answered as a success.
  if (owner != nullptr && kind != nullptr && std::string(kind) == "clicked") clickEntry(*owner, index);
  return sd_bus_reply_method_return(message, "");
}

// The tray is about to show a menu: it is brought up to date as one that
// opens here would be, and the tray is told whether to read it again.
int onAboutToShow(sd_bus_message* message, void* data, sd_bus_error*) {
  int id = 0;
  int r = sd_bus_message_read(message, "i", &id);
  if (r < 0) return r;
  auto& notifier = self(data);
  const MenuPtr menu = notifier.menu();
  Menu* shown = menu.get();
  // Id 0 is the root menu itself. Another id stands for the submenu its entry carries, and leaves
  // `shown` null when there is none.
  if (id != 0) {
    std::size_t index = 0;
    Menu* owner = menuOf(menu, id, index);
    MenuItem* entry = owner != nullptr ? owner->itemAt(index) : nullptr;
    shown = entry != nullptr ? entry->submenu().get() : nullptr;
  }
  // The update has to run before menuChanged(), which compares the menu as it then stands. A true
  // result answers the tray, and LayoutUpdated has been emitted as well.
  if (shown != nullptr && shown->onNeedsUpdate) shown->onNeedsUpdate(*shown);
  return sd_bus_reply_method_return(message, "b", notifier.menuChanged() ? 1 : 0);
}

// The entry an id names; null for the root (0) and for ids that name none.
const MenuItem* entryOf(const MenuPtr& menu, int id) {
  std::size_t index = 0;
  Menu* owner = menuOf(menu, id, index);
  return owner != nullptr ? owner->itemAt(index) : nullptr;
}

// Every id the tray may ask about: the root, each entry and each submenu's entries.
std::vector<int> allIds(const MenuPtr& menu) {
  std::vector<int> ids{0};
  // For two top-level entries of which the second has two of its own, the list is 0, 1, 2, 2001,
  // 2002: the ids appendChildren gives out, in the same order.
  for (std::size_t i = 0; menu && i < menu->numberOfItems(); ++i) {
    const int top = static_cast<int>(i + 1);
    ids.push_back(top);
    const MenuPtr sub = menu->itemAt(i)->submenu();
    for (std::size_t j = 0; sub && j < sub->numberOfItems(); ++j) ids.push_back(top * kSubmenuIds + int(j + 1));
  }
  return ids;
}

int appendIdProperties(sd_bus_message* reply, const MenuPtr& menu, int id) {
  // The root has no MenuItem behind it, so its one property is written here. For another id the
  // caller must have passed knownId() first, since the entry is dereferenced.
  if (id == 0) return sd_bus_message_append(reply, "a{sv}", 1, "children-display", "s", "submenu");
  return appendProperties(reply, *entryOf(menu, id));
}

bool knownId(const MenuPtr& menu, int id) { return id == 0 || entryOf(menu, id) != nullptr; }

// The properties of the ids asked for (all of them when none are named);
// ids that name no entry are left out, as the protocol has it.
int onGetGroupProperties(sd_bus_message* message, void* data, sd_bus_error*) {
  const MenuPtr menu = self(data).menu();
  std::vector<int> ids;
  int r = sd_bus_message_enter_container(message, 'a', "i");
  int id = 0;
  while (r >= 0 && (r = sd_bus_message_read(message, "i", &id)) > 0) ids.push_back(id);
  // Reading gives 0 at the end of the array, which ends the loop normally; a negative value is a
  // malformed message and goes back as an error.
  if (r < 0) return r;
  if (ids.empty()) ids = allIds(menu);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(message, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (int asked : ids) {
    if (r < 0) break;
    if (!knownId(menu, asked)) continue;
    r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", asked);
    if (r >= 0) r = appendIdProperties(reply, menu, asked);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// One property of one entry; an unknown id or a property the entry lacks is an error.
int onGetProperty(sd_bus_message* message, void* data, sd_bus_error* error) {
  int id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(message, "is", &id, &name);
  if (r < 0) return r;
  const MenuPtr menu = self(data).menu();
  // sd_bus_error_setf fills in the error and returns a negative number, so returning its result is
  // enough to have that error sent as the reply.
  if (!knownId(menu, id)) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu entry %d", id);
  const std::string wanted = name != nullptr ? name : "";
  const MenuItem* entry = entryOf(menu, id);
  auto missing = [&] { return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no property %s", wanted.c_str()); };
  if (entry == nullptr) {
    if (wanted != "children-display") return missing();
    return sd_bus_reply_method_return(message, "v", "s", "submenu");
  }
  if (entry->isSeparatorItem()) {
    if (wanted != "type") return missing();
    return sd_bus_reply_method_return(message, "v", "s", "separator");
  }
  if (wanted == "label") return sd_bus_reply_method_return(message, "v", "s", labelOf(*entry).c_str());
  if (wanted == "enabled") return sd_bus_reply_method_return(message, "v", "b", entry->isEnabled() ? 1 : 0);
  if (wanted == "visible") return sd_bus_reply_method_return(message, "v", "b", entry->isHidden() ? 0 : 1);
  if (wanted == "children-display" && entry->hasSubmenu()) {
    return sd_bus_reply_method_return(message, "v", "s", "submenu");
  }
  // Matches appendProperties(): the toggle properties exist for an entry that is not off and has
  // no submenu. Asked of others, they fall through to the error.
  if (entry->state() != ControlState::off && !entry->hasSubmenu()) {
    if (wanted == "toggle-type") return sd_bus_reply_method_return(message, "v", "s", "checkmark");
    if (wanted == "toggle-state") return sd_bus_reply_method_return(message, "v", "i", 1);
  }
  return missing();
}

// Several events at once; the ids that name no entry come back.
int onEventGroup(sd_bus_message* message, void* data, sd_bus_error*) {
  std::vector<std::pair<int, std::string>> events;
  int r = sd_bus_message_enter_container(message, 'a', "(isvu)");
  while (r >= 0 && (r = sd_bus_message_enter_container(message, 'r', "isvu")) > 0) {
    int id = 0;
    const char* kind = nullptr;
    r = sd_bus_message_read(message, "is", &id, &kind);
    // The event's data and time have to be skipped, because sd-bus refuses to leave a container
    // that has not been read to its end.
    if (r >= 0) r = sd_bus_message_skip(message, "vu");
    if (r >= 0) r = sd_bus_message_exit_container(message);
    if (r >= 0) events.emplace_back(id, kind != nullptr ? kind : "");
  }
  // The whole group is read before the first event is acted on, so a malformed message runs no
  // action.
  if (r < 0) return r;
  std::vector<int> errors;
  for (const auto& [id, kind] : events) {
    std::size_t index = 0;
    Menu* owner = menuOf(self(data).menu(), id, index);
    // The root exists but belongs to no menu, so id 0 is not reported. An unknown id is noted and
    // the remaining events still run.
    if (owner == nullptr && id != 0) errors.push_back(id);
    if (owner != nullptr && kind == "clicked") clickEntry(*owner, index);
  }
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(message, &reply);
  if (r >= 0) r = sd_bus_message_append_array(reply, 'i', errors.data(), errors.size() * sizeof(int));
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Several menus about to show: each is brought up to date; the whole menu is
// named for a fresh read when anything changed.
int onAboutToShowGroup(sd_bus_message* message, void* data, sd_bus_error*) {
  std::vector<int> ids;
  int r = sd_bus_message_enter_container(message, 'a', "i");
  int id = 0;
  while (r >= 0 && (r = sd_bus_message_read(message, "i", &id)) > 0) ids.push_back(id);
  if (r < 0) return r;
  auto& notifier = self(data);
  const MenuPtr menu = notifier.menu();
  std::vector<int> errors;
  for (int asked : ids) {
    if (!knownId(menu, asked)) {
      errors.push_back(asked);
      continue;
    }
    const MenuItem* entry = entryOf(menu, asked);
    Menu* shown = asked == 0 ? menu.get() : (entry != nullptr ? entry->submenu().get() : nullptr);
    if (shown != nullptr && shown->onNeedsUpdate) shown->onNeedsUpdate(*shown);
  }
  std::vector<int> updates;
  // Asked once, after the updates, so that several changed menus make one new revision. The 0 is
  // the root's id.
  if (notifier.menuChanged()) updates.push_back(0);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(message, &reply);
  if (r >= 0) r = sd_bus_message_append_array(reply, 'i', updates.data(), updates.size() * sizeof(int));
  if (r >= 0) r = sd_bus_message_append_array(reply, 'i', errors.data(), errors.size() * sizeof(int));
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int getMenuVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "u", 3u);
}
int getMenuTextDirection(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                         sd_bus_error*) {
  return stringProperty(reply, "ltr");
}
int getMenuIconThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                         sd_bus_error*) {
  return sd_bus_message_append(reply, "as", 0);
}
int getMenuStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return stringProperty(reply, "normal");
}

// sd-bus keeps a pointer to this table, so it needs static lifetime. Each signature has to match
// what its handler appends or reads. Properties marked CONST are promised to stay the same while
// the item is exported. A new title, tooltip or icon is made known through the three signals at
// the end, which changed() emits.
const sd_bus_vtable kItemTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", getCategory, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", getId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", getTitle, 0, 0),
    SD_BUS_PROPERTY("Status", "s", getStatus, 0, 0),
    SD_BUS_PROPERTY("IconName", "s", getIconName, 0, 0),
    SD_BUS_PROPERTY("IconThemePath", "s", getIconThemePath, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getIconPixmap, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getToolTip, 0, 0),
    SD_BUS_PROPERTY("Menu", "o", getMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", getItemIsMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", onActivate, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", onActivate, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", onContextMenu, 0),
    SD_BUS_METHOD("Scroll", "is", "", onIgnored, 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_VTABLE_END};

// New labels, check marks and enabled states are announced through LayoutUpdated as well, since
// layoutText() contains them.
const sd_bus_vtable kMenuTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", getMenuVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", getMenuStatus, 0, 0),
    SD_BUS_PROPERTY("TextDirection", "s", getMenuTextDirection, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", getMenuIconThemePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", onGetLayout, 0),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", onGetGroupProperties, 0),
    SD_BUS_METHOD("GetProperty", "is", "v", onGetProperty, 0),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, 0),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup, 0),
    SD_BUS_METHOD("AboutToShow", "i", "b", onAboutToShow, 0),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", onAboutToShowGroup, 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END};

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::start(StatusItem& item, const std::string& address) {
  // The data pointer given to sd-bus below is this heap address, which stays the same when the
  // unique_ptr is moved to the caller. On an early return the destructor releases what was set up.
  std::unique_ptr<StatusNotifierItem> notifier(new StatusNotifierItem(item));
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_user(&notifier->bus_);
  } else {
    r = sd_bus_new(&notifier->bus_);
    if (r >= 0) r = sd_bus_set_address(notifier->bus_, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(notifier->bus_, 1);
    if (r >= 0) r = sd_bus_start(notifier->bus_);
  }
  if (r < 0) return Error{"DBus", -r, "no session bus to show the status item on"};
  // A tray that does not answer must not hold the run loop for long.
  sd_bus_set_method_call_timeout(notifier->bus_, 2000000);
  // The limit above is in microseconds, so two seconds. Process 4321 gets the name
  // org.kde.StatusNotifierItem-4321-1; the process id keeps running copies apart.
  notifier->busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  r = sd_bus_add_object_vtable(notifier->bus_, &notifier->itemSlot_, kItemPath, kItemInterface, kItemTable,
                               notifier.get());
  if (r >= 0) {
    r = sd_bus_add_object_vtable(notifier->bus_, &notifier->menuSlot_, kMenuPath, kMenuInterface, kMenuTable,
                                 notifier.get());
  }
  // Both objects are in place before the name is asked for, so whoever sees the name appear finds
  // the item and its menu already there.
  if (r >= 0) r = sd_bus_request_name(notifier->bus_, notifier->busName_.c_str(), 0);
  // A watcher that comes later (the panel starts after us, or restarts) gets the item then.
  if (r >= 0) {
    r = sd_bus_add_match(notifier->bus_, &notifier->watcherSlot_,
                         "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                         "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                         onWatcherOwnerChanged, notifier.get());
  }
  if (r < 0) return Error{"DBus", -r, "the session bus refused the status item"};
  // The present menu becomes the baseline, so menuChanged() stays false until something differs
  // from it. Registering with the watcher is left to the caller.
  notifier->exportedLayout_ = notifier->layoutText();
  StatusNotifierItem* raw = notifier.get();
  notifier->source_ = RunLoop::main().addReadSource(sd_bus_get_fd(notifier->bus_), [raw] { raw->pump(); });
  return notifier;
}

StatusNotifierItem::~StatusNotifierItem() {
  // The source goes first so that pump() is not called during teardown, then the slots, whose
  // callbacks hold this object's address. The connection is last, flushed so that queued messages
  // still leave.
  source_.cancel();
  sd_bus_slot_unref(itemSlot_);
  sd_bus_slot_unref(menuSlot_);
  sd_bus_slot_unref(watcherSlot_);
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

bool StatusNotifierItem::registerWithWatcher() {
  sd_bus_error error{};  // what SD_BUS_ERROR_NULL sets, without a C compound literal
  // Blocks until the watcher answers or the two-second limit from start() runs out. After a
  // failure the item stays exported and can be registered again when a watcher appears.
  const int r = sd_bus_call_method(bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error, nullptr, "s",
                                   busName_.c_str());
  sd_bus_error_free(&error);
  registered_ = r >= 0;
  return registered_;
}

void StatusNotifierItem::watcherAppeared() {
  // With a handler set, registering is left to it: registerWithWatcher() is not called from here
  // then.
  if (watcherHandler_) {
    watcherHandler_();
    return;
  }
  registerWithWatcher();
}

void StatusNotifierItem::watcherVanished() {
  // Cleared before the handler runs, so that it finds the item unregistered.
  registered_ = false;
  if (watcherGoneHandler_) watcherGoneHandler_();
}

// Nothing is sent from here: the tray learns of the new icon when changed() emits NewIcon and it
// reads the properties again.
void StatusNotifierItem::setIconTheme(std::string themePath, std::string iconName) {
  iconThemePath_ = std::move(themePath);
  iconName_ = std::move(iconName);
}

void StatusNotifierItem::changed() {
  // These signals carry no values; the tray is expected to read the properties again.
  // menuChanged() flushes only when the menu differs, so the flush at the end is what makes sure
  // these three leave.
  sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewTitle", "");
  sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", "");
  sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewIcon", "");
  menuChanged();
  sd_bus_flush(bus_);
}

MenuPtr StatusNotifierItem::menu() const { return menuSource_ ? menuSource_() : item_.menu(); }

std::string StatusNotifierItem::layoutText() const {
  std::string text;
  // A lambda cannot name itself, so it is handed to itself as the second argument to go into
  // submenus.
  const auto describe = [&text](const Menu& menu, auto& self) -> void {
    for (const auto& entry : menu.items()) {
      // An enabled, visible, unchecked entry Mode with a checked entry Fast below it gives
      // "Mode|evo{Fast|evx\n}\n". What is left out of this text can change without menuChanged()
      // noticing.
      text += entry->isSeparatorItem() ? "-" : labelOf(*entry);
      text += entry->isEnabled() ? "|e" : "|d";
      text += entry->isHidden() ? "h" : "v";
      text += entry->state() != ControlState::off ? "x" : "o";
      if (entry->submenu()) {
        text += "{";
        self(*entry->submenu(), self);
        text += "}";
      }
      text += '\n';
    }
  };
  if (const MenuPtr shown = menu()) describe(*shown, describe);
  return text;
}

bool StatusNotifierItem::menuChanged() {
  std::string layout = layoutText();
  // Equal text means there is nothing to announce. Otherwise the new text is stored, so one change
  // is announced once. The 0 in the signal is the root's id: the whole tree is to be read again.
  if (layout == exportedLayout_) return false;
  exportedLayout_ = std::move(layout);
  ++revision_;
  sd_bus_emit_signal(bus_, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision_, 0);
  sd_bus_flush(bus_);
  return true;
}

void StatusNotifierItem::pump() {
  // A result of 0 means nothing is left to handle and a negative one an error; both end the loop.
  // The flush then sends the replies and signals the handlers have queued.
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
  sd_bus_flush(bus_);
}

}  // namespace tavrin::platform::dbus
