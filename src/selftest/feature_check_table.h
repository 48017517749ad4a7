// FeatureCheckTable: the mac-features self-test's results, check name → held.
// Each check sets its own entry once; a later `set` of the same name replaces
// it (the merge of the indicator checks relies on that). Plain value, one thread.
#pragma once

#include <map>
#include <string>

namespace tavrin {

class FeatureCheckTable {
 public:
  void set(const std::string& name, bool held) { checks_[name] = held; }
  void merge(const std::map<std::string, bool>& winners) {
    for (const auto& [name, held] : winners) checks_[name] = held;
  }
  // True when every entry held (an empty table counts as held).
  bool allHeld() const {
    for (const auto& [name, held] : checks_)
      if (!held) return false;
    return true;
  }
  const std::map<std::string, bool>& entries() const { return checks_; }
  bool contains(const std::string& name) const { return checks_.contains(name); }
  bool operator[](const std::string& name) const {
    auto found = checks_.find(name);
    return found != checks_.end() && found->second;
  }

 private:
  std::map<std::string, bool> checks_;
};

}  // namespace tavrin
