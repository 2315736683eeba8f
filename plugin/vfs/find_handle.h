// The find handle handed to the host by FsFindFirstW and the listing of
// the drive's root and device folders.
#pragma once

#include <memory>

#include "connections/bt_connections.h"
#include "kit/file_objects.h"
#include "platform/abi.h"

struct CFindHandle {
  int nIndex = -1;
  int bDevice = 0;
  CBTConnections::POSITION posNext = nullptr;
  CBTConnection* pConnection = nullptr;
  // A device folder's entries, as they were when the listing started: hosts
  // walk trees depth-first, listing a sub-folder on the same device (which
  // replaces the connection's cached listing) before this one is finished.
  std::shared_ptr<const wcl::CwclFileSystemObjects> entries;
};

// Last errors of a listing that returns no handle.
inline constexpr DWORD kErrorNoMoreFiles = 18;
inline constexpr DWORD kErrorInvalidAccess = 12;

HANDLE ListFirst(const WCHAR* path, WIN32_FIND_DATAW* record);
BOOL ListNext(HANDLE handle, WIN32_FIND_DATAW* record);
int ListClose(HANDLE handle);
