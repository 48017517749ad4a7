// Clearing the local text history after the user confirms it; the action
// behind the settings' "Clear…" button. Main thread only.
#pragma once

namespace tavrin {

class Dictation;

// Asks first; once confirmed, checks again (settings may change, the file is
// still there), then removes the history file and says how it went.
void clearLocalHistory(Dictation& controller);

}  // namespace tavrin
