/*
 * Resolves an appearance name to one a caller knows, first exactly and then through its family,
 * and keeps the current appearance per thread. A scope copies the current one, installs its own
 * and puts the copy back on destruction, so scopes have to end in the reverse order of their
 * start.
 */
#include "platform/ui/appearance.h"

#include <algorithm>

namespace tavrin::platform {
namespace {

thread_local Appearance currentAppearance;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The standard name this appearance's family falls back to, if any.
std::optional<std::string> familyOf(const std::string& name) {
  if (name == Appearance::kAqua || name == Appearance::kDarkAqua) return std::nullopt;
  // Dark is tested first: a name ending in "DarkAqua" also ends in "Aqua" and would otherwise
  // count as light.
  if (name == "vibrantDark" || endsWith(name, "DarkAqua")) return std::string(Appearance::kDarkAqua);
  if (name == "vibrantLight" || endsWith(name, "Aqua")) return std::string(Appearance::kAqua);
  return std::nullopt;
}

}  // namespace

// The appearance's own name wins wherever it stands in the list. The two standard names have no
// family, so aqua asked for {darkAqua} alone gives nothing.
std::optional<std::string> Appearance::bestMatch(const std::vector<std::string>& names) const {
  if (std::find(names.begin(), names.end(), name_) != names.end()) return name_;
  auto family = familyOf(name_);
  if (family && std::find(names.begin(), names.end(), *family) != names.end()) return family;
  return std::nullopt;
}

const Appearance& Appearance::current() { return currentAppearance; }

void Appearance::setCurrent(const Appearance& appearance) { currentAppearance = appearance; }

AppearanceScope::AppearanceScope(const Appearance& appearance) : saved_(Appearance::current()) {
  Appearance::setCurrent(appearance);
}

AppearanceScope::~AppearanceScope() { Appearance::setCurrent(saved_); }

}  // namespace tavrin::platform
