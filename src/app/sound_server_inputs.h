// SoundServerInputs: the "--input-devices" listing on a person's desktop.
// The sound server's microphones, listed and resolved as the application
// finds them (PulseMicrophones into an audio system of the listing's own);
// the described devices of a stand-in run are the caller's to list instead.
// Main thread; it waits for the server's first list.
#pragma once

#include <iosfwd>
#include <string>

namespace tavrin {

class SoundServerInputs {
 public:
  // Prints the listing to `out`. Without a reachable server it says so on
  // `errors`, lists nothing and returns 1; else 0.
  static int print(std::ostream& out, std::ostream& errors, const std::string& server = {});
};

}  // namespace tavrin
