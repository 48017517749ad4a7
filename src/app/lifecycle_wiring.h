// Joins the application shell to the controller: the termination hooks
// (keeping the current clip, stopping the worker with a completion, the
// microphone test), the sleep, wake and memory observers that launch installs
// once (never in preview runs), adoption of interrupted long captures, the
// status document's subsystem keys, the recovery actions, the quick controls
// and the main menu. Called once by the composition root.
#pragma once

namespace tavrin {

class AppAssembly;
class Dictation;

void wireLifecycle(Dictation& controller, AppAssembly& assembly);

}  // namespace tavrin
