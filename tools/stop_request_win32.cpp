#include <windows.h>

#include <atomic>

#include "tools/stop_request.h"

namespace tw::tools {
namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_stop = true;
      // For a closing console the system ends the process once the handler
      // returns: give the main loop a moment to stop the server first.
      if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(500);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool StopRequested() { return g_stop; }

}  // namespace tw::tools
