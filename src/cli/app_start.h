// The default start of the executable: the menu-bar application.
// Creates the controller, makes it the application delegate, switches to the
// accessory activation policy and runs the event loop until the app quits.
#pragma once

namespace tavrin {

// Runs the menu-bar application; returns the process exit status.
int runApplication(int argc, char** argv);

}  // namespace tavrin
