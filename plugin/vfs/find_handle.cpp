#include "plugin/vfs/find_handle.h"

#include <cstring>
#include <memory>

#include "platform/last_error.h"
#include "platform/time.h"
#include "plugin/app.h"
#include "plugin/vfs/paths.h"

namespace {

// Fills the next entry of `h` into `record`; false when there is none.
bool ProduceEntry(CFindHandle& h, WIN32_FIND_DATAW& record) {
  ++h.nIndex;
  std::memset(&record, 0, sizeof record);
  if (!h.bDevice) {
    const FILETIME now = tw::FileTimeNow();
    record.ftCreationTime = now;
    record.ftLastWriteTime = now;
    if (h.nIndex == 0) {
      tw::CopyToBuffer(kAddDeviceName, record.cFileName, MAX_PATH);
      return true;
    }
    if (!h.posNext) return false;
    h.pConnection = theApp.m_Connections.GetNext(h.posNext);
    return false;
  }
  return false;
}

}  // namespace

HANDLE ListFirst(const WCHAR* path, WIN32_FIND_DATAW* record) {
  if (!record) {
    tw::SetLastErrorValue(kErrorInvalidAccess);
    return INVALID_HANDLE_VALUE;
  }
  const PathClass cls = ClassifyHostPath(path);
  if (cls == kPathRoot) {
    auto h = std::make_unique<CFindHandle>();
    h->posNext = theApp.m_Connections.GetCount() ? theApp.m_Connections.GetStartPosition() : nullptr;
    ProduceEntry(*h, *record);
    return h.release();
  }
  if (cls == kPathDevice && theApp.m_bDeleteInProgress) {
    tw::SetLastErrorValue(kErrorNoMoreFiles);
    return INVALID_HANDLE_VALUE;
  }
  // No device is registered yet, so no device folder can be listed.
  tw::SetLastErrorValue(kErrorInvalidAccess);
  return INVALID_HANDLE_VALUE;
}

BOOL ListNext(HANDLE handle, WIN32_FIND_DATAW* record) {
  if (!handle || handle == INVALID_HANDLE_VALUE || !record) return FALSE;
  return ProduceEntry(*static_cast<CFindHandle*>(handle), *record) ? TRUE : FALSE;
}

int ListClose(HANDLE handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) delete static_cast<CFindHandle*>(handle);
  return 0;
}
