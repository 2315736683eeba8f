// How the connection layer reaches the host without depending on the
// plug-in layer: the plug-in installs these at start-up.
#pragma once

#include <functional>

#include "platform/text.h"

struct HostLink {
  // Transfer progress; a non-zero answer asks to stop.
  std::function<int(const tw::String& source, const tw::String& target, int percent)> progress;
  // A line for the host's connection log (1 connect, 2 disconnect, 4 transfer complete).
  std::function<void(int type, const tw::String& text)> log;
};

extern HostLink g_HostLink;

// The module's exit processing calls DetachHost first: by then the host may
// have torn itself down, so from that moment no thread of ours calls into
// it (the disconnects at exit are not logged). FsInitW attaches again.
void DetachHost();
void AttachHost();
bool HostAttached();
