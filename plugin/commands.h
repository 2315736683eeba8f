// The host's "open" and "properties" commands and the drive's icons: how a
// device is registered and how the three dialogs are opened.
#pragma once

#include "platform/abi.h"
#include "platform/text.h"

class CBTConnections;

// FsExecuteFileW: 0 done, 1 error, -1 the host does it itself.
int ExecuteCommand(HWND main_window, const tw::String& remote_name, const tw::String& verb);
// FsExtractCustomIconW: on Windows the module's icon of the root, a device
// folder or the "Add Device" entry (1, the handle stays the plug-in's);
// otherwise, also when that icon cannot be loaded, and always on Linux, 0
// with the icon untouched.
int ExtractIcon(const tw::String& remote_name, int flags, HICON* icon);

// The name a newly found device is registered under. A device name comes
// from the air: an empty one is made from the address, characters a folder
// name cannot hold become '_', and a name another device (or the "Add
// Device" entry) already has gets " (2)", " (3)", ... appended.
tw::String RegistrationName(const tw::String& name, const tw::String& address, const CBTConnections& registry);
