// MediaScripts: the script texts the media adapters send — the string literal
// quoting, the one-second wrapper around every body, the player state
// expressions and pause/resume bodies, the tab listing and the page script of
// the browser tabs. Pure functions of their arguments; safe from any thread.
//
// The page script and the tab command splice their values into code, so they
// are built only for a token of letters, digits and hyphens, one of the four
// page actions and a decimal tab id; anything else gives nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class MediaScripts {
 public:
  static constexpr const char* kPageKey = "__vemoDictationMedia";

  // A double-quoted script string literal.
  static std::string quote(std::string_view text);
  // Wraps a body for the application `bundle`: never launches it, one-second limit.
  static std::string scriptSource(const std::string& bundle, const std::string& body);

  // The state expression: a list {playing, item id, position in seconds}.
  static std::string stateExpression(const std::string& bundle);
  static std::string pauseCommand(const std::string& bundle);
  static std::string snapshotBody(const std::string& bundle);
  static std::string nativePauseScript(const std::string& bundle);
  static std::string nativeResumeScript(const std::string& bundle, const std::string& id, double time);

  // Active tab of every window first, then every tab of every window.
  static std::string tabListingScript();
  static std::string browserSetupScript();
  static std::optional<std::string> browserCommand(const std::string& tab, const std::string& token,
                                                   const std::string& action);
  static std::optional<std::string> browserJavaScript(const std::string& token, const std::string& action);

  static bool isPageAction(std::string_view action);
  static bool isSafeToken(std::string_view token);
  static bool isDecimalTabID(std::string_view tab);
};

}  // namespace tavrin
