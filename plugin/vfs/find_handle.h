// The find handle handed to the host by FsFindFirstW and the listing of
// the drive's root and device folders.
#pragma once

#include "connections/bt_connections.h"
#include "platform/abi.h"

struct CFindHandle {
  int nIndex = -1;
  int bDevice = 0;
  CBTConnections::POSITION posNext = nullptr;
  CBTConnection* pConnection = nullptr;
};

// Last errors of a listing that returns no handle.
inline constexpr DWORD kErrorNoMoreFiles = 18;
inline constexpr DWORD kErrorInvalidAccess = 12;

HANDLE ListFirst(const WCHAR* path, WIN32_FIND_DATAW* record);
BOOL ListNext(HANDLE handle, WIN32_FIND_DATAW* record);
int ListClose(HANDLE handle);
