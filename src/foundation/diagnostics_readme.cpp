/*
 * Passes one fixed literal through platform::SystemWords::say on the first call and hands out the
 * same stored string from then on.
 */
#include "foundation/diagnostics_readme.h"

#include "platform/system_words.h"

namespace tavrin {

// The function-local static is built once, even when several threads call first, and lives until
// static destruction, so callers may hold the reference. The text states what a bundle holds and
// leaves out, so a change to the bundle's contents needs a matching change here.
const std::string& diagnosticsReadmeText() {
  static const std::string text = platform::SystemWords::say(
      "Tavrin diagnostics bundle\n"
      "=============================\n"
      "\n"
      "Inside:\n"
      "  logs/vemovantle.log*   event log (one event per line: time, level, component, event, key=value)\n"
      "  runtime-status.json    the app's last status snapshot (paths shortened to ~, microphone ID hidden)\n"
      "  last-error.log         last part of the local model's error output (tracebacks, warnings), if any\n"
      "  system.txt             macOS version, Mac model, chip, RAM, displays, memory pressure, swap, permissions\n"
      "  settings.txt           Tavrin preferences (paths shortened to ~)\n"
      "\n"
      "Not inside, by design:\n"
      "  - no audio and no recordings (Recovery .wav/.caf files are never included)\n"
      "  - no transcripts, no local history, no text replacement rules, no clipboard contents\n"
      "  - no user name or home folder path (replaced by ~ or <user>)\n"
      "  - result text appears only as a character count (chars=)\n"
      "\n"
      "Nothing is uploaded automatically. Send this zip to the person who asked for it.");
  return text;
}

}  // namespace tavrin
