// The media self-tests. "--media-selftest" drives a DictationMediaSession with
// in-memory fake adapters through the pause, own, observe and finish rules,
// runs browser adapters over a scripted executor (a refused page script, a
// release that times out or loses its reply, tabs with nothing playing), and
// checks the error texts and script quoting. It contacts no player, browser
// or helper child, opens no microphone and writes nothing; it prints one JSON
// line {"checks":{...},"microphoneOpened":false,"passed":...,"realMediaTouched":false}.
// The code under check comes in as `Subjects`: the program always runs
// `Subjects::real()`. One thread; nothing outlives a call.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/apple_script_error.h"
#include "media/dictation_media_adapter.h"

namespace tavrin {

class MediaSelftest {
 public:
  using Adapters = std::vector<std::shared_ptr<DictationMediaAdapter>>;

  // One session's operations, as the checks drive them.
  struct Session {
    std::function<void(const Adapters&, const std::function<bool()>& shouldPause)> begin;
    std::function<void()> observe;
    std::function<void()> end;
    std::function<std::size_t()> ownedCount;
  };

  // The code the checks exercise. `real()` is this program's; a test swaps one
  // part for a copy with a planted fault to see which checks catch it.
  struct Subjects {
    std::function<Session()> session;  // a fresh session
    std::function<std::string(const AppleScriptError&)> describeError;
    std::function<std::string(std::string_view)> quote;
    // The adapter the browser checks pause and release through, given the
    // browser's own (the real subject hands it back unchanged).
    std::function<std::shared_ptr<DictationMediaAdapter>(std::shared_ptr<DictationMediaAdapter>)> browser;

    static Subjects real();
  };

  // Every check by name; true where it held.
  static std::map<std::string, bool> checks(const Subjects& subjects = Subjects::real());
  // Prints the report of these checks; true when every one held.
  static bool report(const std::map<std::string, bool>& checks, std::ostream& out);
  // Runs every check and prints the report.
  static bool run(std::ostream& out) { return report(checks(), out); }
};

bool mediaSelftest();

}  // namespace tavrin
