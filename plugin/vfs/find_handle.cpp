/*
 * Serves the host's folder listings through a CFindHandle that keeps the place between calls.
 * ListFirst creates the handle in one of two modes: the root walks the registry of devices, while
 * a path in a device walks the listing obtained after SetPath. ListNext continues through the same
 * ProduceEntry, and ListClose frees the handle.
 */
#include "plugin/vfs/find_handle.h"

#include <cstring>
#include <memory>

#include "connections/bt_connection.h"
#include "kit/wcl_errors.h"
#include "platform/last_error.h"
#include "platform/time.h"
#include "plugin/vfs/drive.h"
#include "plugin/vfs/paths.h"

namespace {

// A calendar time as a file time without any time-zone shift; an empty or
// impossible one leaves the field 0.
FILETIME ToFileTime(const wcl::CwclDateTime& t) {
  FILETIME ft{0, 0};
  if (!tw::SystemTimeToFileTime(t.ToSystemTime(), ft)) ft = FILETIME{0, 0};
  return ft;
}

// Fills `record` from listing entry `e`; false when its name does not fit
// the record (such a name would address nothing once cut).
bool FillFromListing(const wcl::CwclFileSystemObject& e, WIN32_FIND_DATAW& record) {
  const tw::String name = e.GetName();
  // One place of the record is kept for the terminator: with a MAX_PATH of 260, 259 characters fit
  // and 260 do not.
  if (name.empty() || name.size() > MAX_PATH - 1) return false;
  tw::CopyToBuffer(name, record.cFileName, MAX_PATH);
  const std::uint64_t size = e.GetSize64();
  // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) gives low 1073741824 and
  // high 1.
  record.nFileSizeLow = static_cast<DWORD>(size);
  record.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  wcl::CwclDateTime c = e.GetCreated();
  wcl::CwclDateTime m = e.GetModified();
  // With use_mod_time set, an empty creation time and a modification time of 10:00 give 10:00 for
  // both. If both are empty, neither switch changes anything.
  if (TheDrive().use_mod_time && c.IsEmpty()) c = m;
  if (TheDrive().use_create_time && m.IsEmpty()) m = c;
  record.ftLastWriteTime = ToFileTime(m);
  record.ftCreationTime = ToFileTime(c);
  record.dwFileAttributes = e.GetType() == wcl::ftFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (!(e.GetCanWrite() && e.GetCanDelete())) record.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  return true;
}

// Fills the next entry of `h` into `record`; false when there is none.
bool ProduceEntry(CFindHandle& h, WIN32_FIND_DATAW& record) {
  if (!h.bDevice) {
    for (;;) {
      // Raised before use, so nIndex has to start at -1 for the first root entry to be number 0,
      // the "Add Device" entry.
      ++h.nIndex;
      std::memset(&record, 0, sizeof record);
      const FILETIME now = tw::FileTimeNow();
      record.ftCreationTime = now;
      record.ftLastWriteTime = now;
      if (h.nIndex == 0) {
        tw::CopyToBuffer(kAddDeviceName, record.cFileName, MAX_PATH);
        return true;
      }
      if (!h.posNext) return false;
      // GetNext moves posNext on, so the `continue` below goes to the next device instead of
      // trying the same one again.
      h.pConnection = TheDrive().connections.GetNext(h.posNext);
      if (!h.pConnection) return false;
      const tw::String& name = h.pConnection->m_strName;
      // A name the record cannot hold whole is left out, not cut.
      if (name.empty() || name.size() > MAX_PATH - 1) continue;
      record.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
      tw::CopyToBuffer(name, record.cFileName, MAX_PATH);
      return true;
    }
  }
  for (;;) {
    // An entry that FillFromListing rejects uses up its index, and the loop goes on until one fits
    // or GetItems returns null at the end.
    ++h.nIndex;
    std::memset(&record, 0, sizeof record);
    const auto* e = h.entries->GetItems(h.nIndex);
    if (!e) return false;
    if (FillFromListing(*e, record)) return true;
  }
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
    h->posNext = TheDrive().connections.GetCount() ? TheDrive().connections.GetStartPosition() : nullptr;
    // The result can be ignored: the first root entry is "Add Device", which exists even with no
    // device registered.
    ProduceEntry(*h, *record);
    return h.release();
  }
  if (cls == kPathDevice && TheDrive().delete_in_progress) {
    tw::SetLastErrorValue(kErrorNoMoreFiles);
    return INVALID_HANDLE_VALUE;
  }
  const HostPathParts parts = SplitHostPath(path ? tw::AsU16(path) : u"");
  // The split sets the last name apart as an item, but here it is the folder to list, so it is
  // joined on again.
  const tw::String remote = parts.folder + tw::kSep + parts.item;
  tw::SetLastErrorValue(kErrorInvalidAccess);
  CBTConnection* c = cls == kPathNotRooted ? nullptr : TheDrive().connections.FindByName(parts.device);
  if (!c) return INVALID_HANDLE_VALUE;
  auto hold = c->LockForRequest();
  if (c->SetPath(remote) != 0) {
    wcl::wclShowError(c->m_nResult);
    // Set again because showing the message may have changed the last error.
    tw::SetLastErrorValue(kErrorInvalidAccess);
    return INVALID_HANDLE_VALUE;
  }
  auto h = std::make_unique<CFindHandle>();
  h->bDevice = 1;
  h->pConnection = c;
  // The lock ends with this call; later ListNext calls read the entries through the handle without
  // taking it.
  h->entries = c->ShareListing();
  // With nothing to show, the unique_ptr frees the handle, and the host gets none to close.
  if (!ProduceEntry(*h, *record)) {
    tw::SetLastErrorValue(kErrorNoMoreFiles);
    return INVALID_HANDLE_VALUE;
  }
  return h.release();
}

// The cast is unchecked, so the handle must come from ListFirst and not have been closed yet.
BOOL ListNext(HANDLE handle, WIN32_FIND_DATAW* record) {
  if (!handle || handle == INVALID_HANDLE_VALUE || !record) return FALSE;
  return ProduceEntry(*static_cast<CFindHandle*>(handle), *record) ? TRUE : FALSE;
}

int ListClose(HANDLE handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) delete static_cast<CFindHandle*>(handle);
  return 0;
}
