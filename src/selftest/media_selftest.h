// The media self-tests. "--media-selftest" drives a DictationMediaSession with
// in-memory fake adapters through the pause, own, observe and finish rules,
// runs browser adapters over a scripted executor (a refused page script, a
// release that times out or loses its reply, tabs with nothing playing), and
// checks the error texts and script quoting. It contacts no player, browser
// or helper child, opens no microphone and writes nothing; it prints one JSON
// line {"checks":{...},"microphoneOpened":false,"passed":...,"realMediaTouched":false}.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

namespace tavrin {

class MediaSelftest {
 public:
  // Every check by name; true where it held.
  static std::map<std::string, bool> checks();
  // Prints the report of these checks; true when every one held.
  static bool report(const std::map<std::string, bool>& checks, std::ostream& out);
  // Runs every check and prints the report.
  static bool run(std::ostream& out) { return report(checks(), out); }
};

bool mediaSelftest();

}  // namespace tavrin
