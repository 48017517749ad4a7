/*
 * Finds a planned menu's rows by identifier, first match first, and lists the identifiers in
 * order. Submenus are not searched, and a returned pointer holds only until `rows` changes.
 */
#include "controller/status_menu.h"

#include <algorithm>

namespace tavrin {

const MenuRow* StatusMenuPlan::row(const std::string& identifier) const {
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const MenuRow& r) { return r.identifier == identifier; });
  return found == rows.end() ? nullptr : &*found;
}

MenuRow* StatusMenuPlan::row(const std::string& identifier) {
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const MenuRow& r) { return r.identifier == identifier; });
  return found == rows.end() ? nullptr : &*found;
}

// Separators carry no identifier of their own, so "-" marks their place.
std::vector<std::string> StatusMenuPlan::identifiers() const {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.kind == MenuRow::Kind::separator ? "-" : r.identifier);
  return names;
}

}  // namespace tavrin
