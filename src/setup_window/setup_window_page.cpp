/*
 * Translates between pages and their names by scanning one shared table, so both directions agree
 * on spelling; a page absent from the table reads as "check", while an unknown name gives nothing.
 */
#include "setup_window/setup_window_page.h"

#include <array>
#include <utility>

namespace tavrin {

namespace {

constexpr std::array<std::pair<SetupWindowPage, std::string_view>, 5> names{{
    {SetupWindowPage::check, "check"},
    {SetupWindowPage::agree, "agree"},
    {SetupWindowPage::install, "install"},
    {SetupWindowPage::permissions, "permissions"},
    {SetupWindowPage::ready, "ready"},
}};

}  // namespace

std::string_view rawValue(SetupWindowPage page) {
  for (const auto& [value, name] : names) {
    if (value == page) return name;
  }
  return "check";
}

// The match is exact, so "Check" with a capital gives nothing.
std::optional<SetupWindowPage> setupWindowPageFromRaw(std::string_view raw) {
  for (const auto& [value, name] : names) {
    if (name == raw) return value;
  }
  return std::nullopt;
}

}  // namespace tavrin
