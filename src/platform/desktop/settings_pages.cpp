/*
 * Turns a settings page into something the workspace can open, using one table row per page.
 * `open` tries the address first, which exists only with macOS wording, then searches the fixed
 * program folders, and answers false when neither gives a result. The wording is a parameter of
 * both look-ups, so either desktop's answer can be asked for on any platform.
 */
#include "platform/desktop/settings_pages.h"

#include <unistd.h>

#include "platform/desktop/workspace.h"

namespace tavrin::platform {
namespace {

const SettingsPageRow& rowOf(SettingsPage page) {
  for (const auto& row : SettingsPages::table) {
    if (row.page == page) return row;
  }
  // A page without a row falls back to the first row, the microphone's, so a new page needs its
  // own row in the table.
  return SettingsPages::table.front();
}

}  // namespace

const std::array<SettingsPageRow, 2> SettingsPages::table = {{
    {SettingsPage::microphone, "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
     "pavucontrol"},
    {SettingsPage::accessibility, "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", ""},
}};

// Order matters: a program present in two of these folders is taken from the earlier one.
const std::array<std::string_view, 3> SettingsPages::programFolders = {"/usr/bin", "/usr/local/bin", "/bin"};

std::optional<std::string> SettingsPages::address(SettingsPage page, DesktopWords words) {
  if (words != DesktopWords::macOS) return std::nullopt;
  return std::string(rowOf(page).macAddress);
}

std::optional<std::filesystem::path> SettingsPages::program(SettingsPage page,
                                                            const std::vector<std::filesystem::path>& folders,
                                                            DesktopWords words) {
  const std::string_view name = rowOf(page).linuxProgram;
  // An empty name has to stop here: "/usr/bin" joined with "" names the folder itself, which
  // passes the execute check below.
  if (words == DesktopWords::macOS || name.empty()) return std::nullopt;
  for (const auto& folder : folders) {
    const auto candidate = folder / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool SettingsPages::open(SettingsPage page) {
  auto& workspace = Workspace::shared();
  if (const auto url = address(page)) return workspace.openURL(*url);
  const std::vector<std::filesystem::path> folders(programFolders.begin(), programFolders.end());
  if (const auto found = program(page, folders)) return workspace.openProgram(*found);
  return false;
}

}  // namespace tavrin::platform
