// Runs the application object's start-up and exit processing when the
// system loads and unloads the module.
#include "plugin/app.h"
#include "plugin/entry_guard.h"

#ifdef _WIN32
#include <windows.h>

// Under the loader lock: InitInstance only computes paths and pins the
// module; nothing here starts a thread or waits for one.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    return Guarded(u"DllMain", BOOL(FALSE), [] { return theApp.InitInstance(); });
  }
  if (reason == DLL_PROCESS_DETACH) {
    // The module is pinned, so it only goes with the process; under the
    // loader lock nothing may wait for the service thread.
    theApp.m_bProcessEnding = true;
    Guarded(u"DllMain", 0, [] { return theApp.ExitInstance(); });
  }
  return TRUE;
}

#endif
// On Linux the same steps run from the static object beside theApp (app.cpp).
