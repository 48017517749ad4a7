// The default start of the executable: the menu-bar application.
// Creates the controller, makes it the application delegate, switches to the
// accessory activation policy and runs the event loop until the app quits.
#pragma once

#include "foundation/launch_environment.h"

namespace tavrin {

// Runs the menu-bar application; returns the process exit status.
int runApplication(const LaunchEnvironment& launch);

}  // namespace tavrin
