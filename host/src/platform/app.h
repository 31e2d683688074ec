// The app's entry on each platform: sets up the host's services, runs the
// window until it closes, and ends every piece of background work before
// the objects it uses go. Each platform implements runApp in its own folder.
#pragma once

namespace orv {

// Returns the process exit code.
int runApp(int argc, char** argv);

}  // namespace orv
