// What the drive works on, handed to it by the plug-in layer above: the
// registry of devices and the plug-in-wide switches the drive reads. The
// drive reaches the host through the connection layer's HostLink.
#pragma once

#include "connections/bt_connections.h"

struct Drive {
  CBTConnections& connections;
  const int& use_mod_time;     // a missing creation time takes the modification time
  const int& use_create_time;  // and the other way round
  int& delete_in_progress;     // the host is deleting a tree (FsStatusInfoW)
};

// The plug-in hands its drive over once, before any entry point runs.
void HandDrive(Drive* drive);
Drive& TheDrive();
