// The tray monitor program: single instance per session, the profile data
// made sure of at start, then the hidden form with its tray icon until Exit.
#pragma once

namespace velkoran::monitor {

// Runs the monitor and returns the exit code of the program. A second copy
// ends at once with 0 and without a word.
int runMonitor(int& argc, char** argv);

} // namespace velkoran::monitor
