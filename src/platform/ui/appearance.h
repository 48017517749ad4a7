// Appearance: the named look a view is drawn in. Two standard names exist,
// light "aqua" and dark "darkAqua"; other names (vibrant or high-contrast
// variants) match the standard one of their family. Dynamic colours ask the
// appearance for its best match among the names they know. A thread-local
// "current drawing appearance" is set while a view draws (AppearanceScope).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

class Appearance {
 public:
  static constexpr const char* kAqua = "aqua";
  static constexpr const char* kDarkAqua = "darkAqua";

  // Light appearance by default.
  Appearance() = default;
  explicit Appearance(std::string name) : name_(std::move(name)) {}

  static Appearance aqua() { return Appearance(kAqua); }
  static Appearance darkAqua() { return Appearance(kDarkAqua); }

  const std::string& name() const { return name_; }
  bool isDark() const { return bestMatch({kDarkAqua, kAqua}) == std::optional<std::string>(kDarkAqua); }

  // The first of `names` this appearance matches: its own name, or the
  // standard name of its family ("...DarkAqua"/"vibrantDark" -> darkAqua,
  // "...Aqua"/"vibrantLight" -> aqua). Nothing when none fits.
  std::optional<std::string> bestMatch(const std::vector<std::string>& names) const;

  // The appearance drawing happens in on this thread (aqua unless set).
  static const Appearance& current();
  static void setCurrent(const Appearance& appearance);

  friend bool operator==(const Appearance&, const Appearance&) = default;

 private:
  std::string name_ = kAqua;
};

// Makes an appearance current for the lifetime of the scope, then restores.
class AppearanceScope {
 public:
  explicit AppearanceScope(const Appearance& appearance);
  ~AppearanceScope();
  AppearanceScope(const AppearanceScope&) = delete;
  AppearanceScope& operator=(const AppearanceScope&) = delete;

 private:
  Appearance saved_;
};

}  // namespace tavrin::platform
