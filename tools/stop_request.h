// How a command-line tool learns that it should end: Ctrl+C or a termination
// request from the system (SIGINT and SIGTERM on Linux, the console control
// events on Windows).
#pragma once

namespace tw::tools {

// Routes the system's stop requests to StopRequested(). Call once, early.
void InstallStopHandlers();
// True once a stop was requested; safe to poll from any thread.
bool StopRequested();

}  // namespace tw::tools
