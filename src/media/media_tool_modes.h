// MediaToolModes: the command-line modes of media control — the compile-only
// check of every media script, the browser page-script fixtures, and the skip
// line of the playback modes compiled out of this build. Each prints to the
// stream it is given and returns the exit status. Sends no script and opens
// no microphone.
#pragma once

#include <iosfwd>

namespace tavrin {

class ScriptExecutor;

class MediaToolModes {
 public:
  static constexpr const char* kPlaybackSkipLine =
      "SKIP: MediaRemote is compiled out of this build (MEDIA=0); no playback command sent";

  // "--media-script-compile": 0, or 1 when any script failed to compile.
  static int scriptCompile(ScriptExecutor& executor, std::ostream& out);
  // "--media-browser-fixtures": one JSON line mapping each action to its page script.
  static int browserFixtures(std::ostream& out);
  // The three skipped playback flags: the skip line, status 2.
  static int playbackSkipped(std::ostream& out);
};

}  // namespace tavrin
