// The status menu as the controller plans it: rows in order, each with its
// identifier, title (and right-aligned value for value rows), action name,
// represented object, key equivalent, enabled and marked state, and submenu.
// The presenter turns a plan into the platform's menu; tests read the plan.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/status_tone.h"
#include "platform/json.h"

namespace tavrin {

struct MenuRow {
  enum class Kind { item, separator };

  Kind kind = Kind::item;
  std::string identifier;
  std::string title;
  std::optional<std::string> value;  // shown flush right (a value title)
  std::string action;                // empty: no action
  std::optional<platform::Json> representedObject;
  std::string keyEquivalent;
  bool enabled = true;
  bool marked = false;
  std::string toolTip;
  std::optional<std::vector<MenuRow>> submenu;

  static MenuRow separator() { return MenuRow{.kind = Kind::separator}; }
};

// The status menu's header: the status line in three runs.
struct MenuHeader {
  std::string dot = "●  ";
  StatusTone tone = StatusTone::ready;
  std::string headline;
  std::string hint;  // on its own line after six spaces, when not empty
};

struct StatusMenuPlan {
  MenuHeader header;
  std::vector<MenuRow> rows;

  const MenuRow* row(const std::string& identifier) const;
  MenuRow* row(const std::string& identifier);
  std::vector<std::string> identifiers() const;
};

// Right tab stop of a value title, in points.
inline constexpr double kMenuValueTabStop = 250;

}  // namespace tavrin
