/*
 * Keeps the choice as a list of ids in one preference and checks each stored id against a fixed
 * table when reading. enabled does the filtering, and off and toggle build on it, so the list
 * toggle writes back holds only known ids.
 */
#include "models/word_packs.h"

#include <algorithm>

namespace tavrin {

const std::vector<std::pair<std::string, std::string>>& WordPacks::table() {
  static const std::vector<std::pair<std::string, std::string>> packs = {
      {"ai", "AI tools"},         {"dev", "Developer"},        {"creative", "Creative apps"},
      {"work", "Work and social"}, {"india", "Indian brands"}, {"places", "Indian cities"}};
  return packs;
}

bool WordPacks::known(const std::string& id) {
  const auto& packs = table();
  return std::any_of(packs.begin(), packs.end(), [&](const auto& pack) { return pack.first == id; });
}

std::vector<std::string> WordPacks::enabled() const {
  std::vector<std::string> result;
  const auto stored = preferences_.arrayForKey("wordPacksOn");
  if (!stored) return result;
  for (const auto& entry : *stored) {
    // The type is tested first because the stored array may hold other values: ["dev", 3, "old"]
    // gives ["dev"].
    if (entry.is_string() && known(entry.get<std::string>())) result.push_back(entry.get<std::string>());
  }
  return result;
}

std::vector<std::string> WordPacks::off() const {
  const auto on = enabled();
  std::vector<std::string> result;
  // Walking the table gives the result table order, whereas enabled keeps the stored order.
  for (const auto& [id, title] : table()) {
    if (std::find(on.begin(), on.end(), id) == on.end()) result.push_back(id);
  }
  return result;
}

bool WordPacks::toggle(const std::string& id) {
  if (!known(id)) return false;
  auto on = enabled();
  const auto found = std::find(on.begin(), on.end(), id);
  if (found != on.end()) {
    on.erase(found);
  } else {
    on.push_back(id);
  }
  preferences_.set("wordPacksOn", platform::Json(on));
  return true;
}

}  // namespace tavrin
