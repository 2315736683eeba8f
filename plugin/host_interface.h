// What the plug-in keeps of the host: its plug-in number and callbacks,
// recorded once by FsInitW.
#pragma once

#include "plugin/wfx.h"

struct HostCallbacks {
  int nPluginNumber = 0;
  tProgressProcW pfnProgress = nullptr;
  tLogProcW pfnLog = nullptr;
};

extern HostCallbacks g_Host;

// The host's log, if it gave one; `text` is copied, since the callback takes
// a non-const buffer.
void HostLog(int msg_type, const tw::String& text);
