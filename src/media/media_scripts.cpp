/*
 * Builds the AppleScript and page JavaScript texts that drive players and browser tabs; nothing is
 * executed here. Player bodies are put together from one state expression, and scriptSource wraps
 * a body for its application. For a tab, browserCommand validates the id, has browserJavaScript
 * assemble the page script, and embeds that as a quoted AppleScript string. Ids, tokens and
 * actions are checked or quoted before they enter a text, and a refused one gives nullopt instead
 * of a script.
 */
#include "media/media_scripts.h"

#include <array>
#include <initializer_list>

#include "media/decimal_text.h"

namespace tavrin {
namespace {

constexpr const char* kVLC = "org.videolan.vlc";
constexpr const char* kMusic = "com.apple.Music";

std::string joinLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) {
    // No newline is added while the text is still empty, so the result neither starts nor ends
    // with a separator: "a", "b" gives a, newline, b.
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Follows the line that defines key, token and action. Pause stops each audible playing element,
// reads its time again after stopping, and stores the entries under window[key]; an existing entry
// makes it return 0, so a page has one owner at a time. Trusted pointer or key input bars resuming
// the whole page, a listed media event bars its element. The pause event is not listed, since the
// script's own pause would fire it. After 180000 ms, three minutes, the state is dropped and a
// later resume returns 0.
const char* const kPageScriptBody[] = {
    "  if (action === 'pause') {",
    "    if (window[key]) return 0;",
    "    const state = {token, entries: [], changed: false};",
    "    state.input = e => { if (e.isTrusted) state.changed = true; };",
    "    for (const e of document.querySelectorAll('video,audio')) {",
    "      if (e.paused || e.ended || e.muted || e.volume === 0 || !e.currentSrc) continue;",
    "      const item = {e, src: e.currentSrc, time: e.currentTime, changed: false};",
    "      item.change = () => { item.changed = true; };",
    "      item.events = ['play', 'seeking', 'ratechange', 'volumechange', 'emptied', 'ended'];",
    "      for (const event of item.events) e.addEventListener(event, item.change);",
    "      state.entries.push(item); e.pause(); item.time = e.currentTime;",
    "    }",
    "    if (!state.entries.length) return 0;",
    "    window[key] = state;",
    "    state.expiry = setTimeout(() => {",
    "      if (window[key] !== state) return;",
    "      delete window[key];",
    "      document.removeEventListener('pointerdown', state.input, true);",
    "      document.removeEventListener('keydown', state.input, true);",
    "      for (const item of state.entries) for (const event of item.events) "
    "item.e.removeEventListener(event, item.change);",
    "    }, 180000);",
    "    document.addEventListener('pointerdown', state.input, true);",
    "    document.addEventListener('keydown', state.input, true);",
    "    return state.entries.length;",
    "  }",
    "  const s = window[key]; if (!s || s.token !== token) return 0;",
    "  if (action === 'check') return 1;",
    "  delete window[key]; clearTimeout(s.expiry);",
    "  document.removeEventListener('pointerdown', s.input, true);",
    "  document.removeEventListener('keydown', s.input, true);",
    "  for (const item of s.entries) {",
    "    const e = item.e;",
    "    for (const event of item.events) e.removeEventListener(event, item.change);",
    "    if (action === 'resume' && !s.changed && !item.changed && e.isConnected && e.paused && !e.ended && "
    "e.currentSrc === item.src && Math.abs(e.currentTime - item.time) < 0.15) {",
    "      try { const p = e.play(); if (p && p.catch) p.catch(() => {}); } catch (_) {}",
    "    }",
    "  }",
    "  return 1;",
    "})()",
};

}  // namespace

// Backslash, double quote and newline are escaped in a single pass, so added backslashes are not
// escaped again: say "hi" becomes "say \"hi\"".
std::string MediaScripts::quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string MediaScripts::scriptSource(const std::string& bundle, const std::string& body) {
  const std::string q = quote(bundle);
  // The running test comes first because tell would launch a closed application; the timeout
  // limits the wait for each reply to one second.
  return joinLines({"with timeout of 1 seconds", "if application id " + q + " is running then",
                    "tell application id " + q, body, "end tell", "end if", "end timeout"});
}

// The order playing, id, time is fixed: the other scripts pick items 1 to 3 by position.
std::string MediaScripts::stateExpression(const std::string& bundle) {
  if (bundle == kVLC) return "{playing, path of current item as text, current time as real}";
  const std::string idProperty = bundle == kMusic ? "persistent ID" : "id";
  return "{player state is playing, " + idProperty + " of current track as text, player position as real}";
}

// In VLC play toggles, so it pauses only something that is playing; nativePauseScript tests for
// that before sending it.
std::string MediaScripts::pauseCommand(const std::string& bundle) { return bundle == kVLC ? "play" : "pause"; }

std::string MediaScripts::snapshotBody(const std::string& bundle) { return "return " + stateExpression(bundle); }

std::string MediaScripts::nativePauseScript(const std::string& bundle) {
  // The expression is evaluated twice, before the command as the condition and after it as the
  // returned state. A player that is not playing gets no command and returns no state.
  const std::string s = stateExpression(bundle);
  return joinLines({"if item 1 of " + s + " then", pauseCommand(bundle), "return " + s, "end if"});
}

std::string MediaScripts::nativeResumeScript(const std::string& bundle, const std::string& id, double time) {
  // A time of 42 accepts positions between 41.85 and 42.15, the same width as kResumeWindow in the
  // adapter and the 0.15 in the page script; keep the three in step.
  const std::string low = DecimalText::format(time - 0.15);
  const std::string high = DecimalText::format(time + 0.15);
  return joinLines({"set s to " + stateExpression(bundle),
                    "if (item 1 of s is false) and (item 2 of s is " + quote(id) + ") and ((item 3 of s) > " + low +
                        ") and ((item 3 of s) < " + high + ") then",
                    "play", "end if"});
}

std::string MediaScripts::tabListingScript() {
  // Active tabs lead so that they are handled first if the tab limit or time budget runs out.
  // Active tabs 7 and 9 among tabs 5, 7 and 9 flatten to 7, 9, 5, 7, 9, and the browser branch
  // keeps 7, 9, 5.
  return joinLines({"set priorityIDs to {}", "repeat with w in windows",
                    "set end of priorityIDs to id of active tab of w", "end repeat",
                    "return {priorityIDs, id of every tab of every window}"});
}

std::string MediaScripts::browserSetupScript() {
  // Running the trivial expression true shows whether the browser accepts JavaScript from scripts;
  // with no window open nothing is tried.
  return "if (count of windows) > 0 then return execute active tab of front window javascript " + quote("true");
}

std::optional<std::string> MediaScripts::browserCommand(const std::string& tab, const std::string& token,
                                                        const std::string& action) {
  if (!isDecimalTabID(tab)) return std::nullopt;
  std::optional<std::string> page = browserJavaScript(token, action);
  if (!page) return std::nullopt;
  const std::string q = quote(tab);
  // Windows are searched anew because a tab may have moved or closed since the listing. A vanished
  // tab returns 0, the page script's own answer for nothing done.
  return joinLines({"repeat with w in windows", "  if exists (tab id " + q + " of w) then",
                    "    return execute (tab id " + q + " of w) javascript " + quote(*page), "  end if",
                    "end repeat", "return 0"});
}

std::optional<std::string> MediaScripts::browserJavaScript(const std::string& token, const std::string& action) {
  // Both values are pasted unescaped between single quotes below, so this check must come first; a
  // quote in the token would end the JavaScript string early.
  if (!isSafeToken(token) || !isPageAction(action)) return std::nullopt;
  std::string text = "(() => {\n  const key = '";
  text += kPageKey;
  text += "', token = '" + token + "', action = '" + action + "';";
  for (const char* line : kPageScriptBody) {
    text += '\n';
    text += line;
  }
  return text;
}

bool MediaScripts::isPageAction(std::string_view action) {
  static constexpr std::array<std::string_view, 4> kActions{"pause", "check", "resume", "release"};
  for (auto known : kActions)
    if (action == known) return true;
  return false;
}

bool MediaScripts::isSafeToken(std::string_view token) {
  if (token.empty()) return false;
  // Letters, digits and hyphens cover a UUID; other characters, including non-ASCII bytes, are
  // refused.
  for (char c : token)
    if (!isAsciiAlnum(c) && c != '-') return false;
  return true;
}

bool MediaScripts::isDecimalTabID(std::string_view tab) {
  // The id 1234 passes, while an empty text, -1 or more than 20 digits does not.
  if (tab.empty() || tab.size() > 20) return false;
  for (char c : tab)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace tavrin
