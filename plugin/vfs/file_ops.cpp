/*
 * Carries the host's file requests to a registered device and turns the outcome into the host's
 * answer codes. A request checks its paths, finds the connection by device name, takes the
 * connection's lock, selects the parent folder with SetPath and only then sends the operation.
 * Once the device has agreed, the connection's cached listing is edited to match. Deleting a
 * device's own folder is the exception: it unregisters the device instead.
 */
#include "plugin/vfs/file_ops.h"

#include <algorithm>

#include "connections/bt_connection.h"
#include "connections/host_link.h"
#include "kit/wcl_errors.h"
#include "platform/files.h"
#include "platform/time.h"
#include "support/ini_helper.h"
#include "plugin/vfs/drive.h"
#include "plugin/vfs/paths.h"
#include "plugin/wfx.h"

namespace {

// The root and a device's own folder do not count as inside, so transfers and renames aimed at
// them are turned away before any connection is looked up.
bool InsideDevice(const tw::String& path) { return !path.empty() && path[0] == tw::kSep && ClassifyPath(path) == kPathInsideDevice; }

// Every name of `path` goes to the device whole and as the host wrote it;
// anything else is refused before a request is made.
bool NamesFit(tw::StringView path) {
  // The bound is <= so that the empty piece after a trailing separator is looked at too. For
  // "/Dev/a" (6 long) begin goes 0, 1, 5, 7 and the pieces are "", "Dev" and "a"; CanCarry
  // therefore also has to accept the empty piece before the leading separator.
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find(tw::kSep, begin);
    if (end == tw::StringView::npos) end = path.size();
    if (!CBTConnection::CanCarry(path.substr(begin, end - begin))) return false;
    begin = end + 1;
  }
  return true;
}

// A nonzero answer means the user wants to stop. Without a callback or an attached host the answer
// is 0, so the transfer goes on.
int HostProgress(const tw::String& source, const tw::String& target, int percent) {
  if (!g_HostLink.progress || !HostAttached()) return 0;
  return g_HostLink.progress(source, target, percent);
}

void LogTransfer(const tw::String& from, const tw::String& to) {
  tw::String line = from + u"->" + to;
  if (line.size() > 3071) line.resize(3071);
  if (g_HostLink.log && HostAttached()) g_HostLink.log(wfx::kMsgTransferComplete, line);
}

// The index is looked up afresh at the moment of the edit; an item that is not in the listing is
// no error.
void RemoveFromListing(CBTConnection& c, const tw::String& item) {
  const int i = c.FindEntry(item);
  if (i >= 0) c.EditListing().Delete(i);
}

}  // namespace

std::optional<wcl::CwclFileSystemObject> MakeListingEntry(const tw::String& item, bool folder,
                                                          const tw::String& local) {
  wcl::CwclFileSystemObject e;
  e.SetName(item);
  e.SetType(folder ? wcl::ftFolder : wcl::ftFile);
  // Only a file needs `local`. A folder entry skips this and so cannot come back empty.
  if (!folder) {
    tw::File f = tw::File::OpenRead(local);
    const auto size = f.IsOpen() ? f.Size() : std::nullopt;
    if (!size) return std::nullopt;
    e.SetSize(*size);
  }
  const SYSTEMTIME now = tw::SystemTimeNow();
  const wcl::CwclDateTime t{now.wYear, static_cast<std::uint8_t>(now.wMonth), static_cast<std::uint8_t>(now.wDay),
                            static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
                            static_cast<std::uint8_t>(now.wSecond)};
  e.SetCreated(t);
  e.SetModified(t);
  // FillFromListing shows an entry as read-only unless it can be both written and deleted, so a
  // new entry gets full permissions.
  e.SetPermissions(true, true, true);
  return e;
}

int GetFile(const tw::String& remote, const tw::String& local, int flags) {
  if (!InsideDevice(remote)) return wfx::kFileReadError;
  // Both paths travel whole to the service thread.
  if (!CBTConnection::CanCarry(remote) || !CBTConnection::CanCarry(local)) return wfx::kFileReadError;
  if (flags & wfx::kCopyResume) return wfx::kFileNotSupported;
  const bool move = flags & wfx::kCopyMove;
  // Decided before the device is contacted, so a refusal costs no request.
  if (!(flags & wfx::kCopyOverwrite) && tw::PathExists(local)) return wfx::kFileExists;
  const HostPathParts parts = SplitHostPath(remote);
  CBTConnection* c = TheDrive().connections.FindByName(parts.device);
  if (!c) return wfx::kFileReadError;
  // Held until return: Delete and FindEntry below take a bare item name, which means the right
  // file only while the folder chosen by SetPath stays current.
  auto hold = c->LockForRequest();
  if (c->SetPath(parts.folder) != 0) {
    wcl::wclShowError(c->m_nResult);
    return wfx::kFileReadError;
  }
  if (HostProgress(remote, local, 0) != 0) return wfx::kFileUserAbort;
  if (c->GetFile(remote, local) != 0) return c->m_bAbort ? wfx::kFileUserAbort : wfx::kFileReadError;
  HostProgress(remote, local, 100);
  LogTransfer(remote, local);
  if (!move) return wfx::kFileOk;
  // A move is a download followed by a delete on the device. If the delete fails, the local file
  // stays and the host hears of a read error.
  if (c->Delete(parts.item) != 0) return wfx::kFileReadError;
  RemoveFromListing(*c, parts.item);
  return wfx::kFileOk;
}

int PutFile(const tw::String& local, const tw::String& remote, int flags) {
  if (!InsideDevice(remote)) return wfx::kFileWriteError;
  if (!CBTConnection::CanCarry(remote) || !CBTConnection::CanCarry(local)) return wfx::kFileWriteError;
  if (flags & wfx::kCopyResume) return wfx::kFileNotSupported;
  const bool overwrite = flags & wfx::kCopyOverwrite;
  const bool move = flags & wfx::kCopyMove;
  const HostPathParts parts = SplitHostPath(remote);
  CBTConnection* c = TheDrive().connections.FindByName(parts.device);
  if (!c) return wfx::kFileWriteError;
  auto hold = c->LockForRequest();
  if (c->SetPath(parts.folder) != 0) {
    wcl::wclShowError(c->m_nResult);
    return wfx::kFileWriteError;
  }
  // Checked against the connection's listing, which is why SetPath has to come first.
  if (!overwrite && c->FindEntry(parts.item) >= 0) return wfx::kFileExists;
  if (HostProgress(local, remote, 0) != 0) return wfx::kFileUserAbort;
  if (c->PutFile(local, remote) != 0) return c->m_bAbort ? wfx::kFileUserAbort : wfx::kFileWriteError;
  HostProgress(local, remote, 100);
  LogTransfer(local, remote);
  // Only a new name gets an entry, so overwriting does not list the file twice. If the local size
  // cannot be read, no entry is added, but the upload still counts as done.
  if (c->FindEntry(parts.item) < 0) {
    if (auto e = MakeListingEntry(parts.item, false, local)) c->EditListing().Add(std::move(*e));
  }
  // Has to follow MakeListingEntry, which reads the size from this very file. A local file that
  // cannot be removed turns the answer into a write error although the upload is complete.
  if (move && !tw::RemoveFile(local)) return wfx::kFileWriteError;
  return wfx::kFileOk;
}

BOOL MakeFolder(const tw::String& path) {
  const HostPathParts parts = SplitHostPath(path);
  CBTConnection* c = TheDrive().connections.FindByName(parts.device);
  if (!c || !InsideDevice(path) || !NamesFit(path)) return FALSE;
  auto hold = c->LockForRequest();
  // The order matters: MakeDir gets only the last name, so it is sent only after the parent has
  // become the current folder.
  if (c->SetPath(parts.folder) != 0 || c->MakeDir(parts.item) != 0) {
    wcl::wclShowError(c->m_nResult);
    return FALSE;
  }
  if (auto e = MakeListingEntry(parts.item, true)) c->EditListing().Add(std::move(*e));
  return TRUE;
}

BOOL DeleteEntry(const tw::String& path) {
  const HostPathParts parts = SplitHostPath(path);
  CBTConnection* c = TheDrive().connections.FindByName(parts.device);
  if (!c) return FALSE;
  // One path form, two meanings: a device's own folder is unregistered here, anything deeper is
  // deleted on the device below.
  if (!path.empty() && path[0] == tw::kSep && ClassifyPath(path) == kPathDevice) {
    // Unregistering: the device's own files are never touched. Settings
    // that cannot be written keep the device, or it would be back at the
    // next start.
    if (!TheDrive().connections.Unregister(c->m_strAddress)) {
      SaySettingsNotSaved(TheDrive().connections.m_strPath);
      return FALSE;
    }
    // Reached only when unregistering succeeded, so a failed save leaves the connection open as
    // well. It relies on `c` staying valid after Unregister.
    c->Disconnect();
    return TRUE;
  }
  if (!NamesFit(path)) return FALSE;
  auto hold = c->LockForRequest();
  if (c->SetPath(parts.folder) != 0 || c->Delete(parts.item) != 0) {
    wcl::wclShowError(c->m_nResult);
    return FALSE;
  }
  RemoveFromListing(*c, parts.item);
  return TRUE;
}

int RenameOrMove(const tw::String& old_name, const tw::String& new_name, BOOL move, BOOL overwrite) {
  // Only inside one device: anything else the host does by copying.
  if (!InsideDevice(old_name) || !InsideDevice(new_name)) return wfx::kFileNotSupported;
  const HostPathParts from = SplitHostPath(old_name);
  const HostPathParts to = SplitHostPath(new_name);
  // Device names are compared exactly, so a different spelling in upper and lower case counts as
  // another device.
  if (from.device != to.device || from.item.empty() || to.item.empty()) return wfx::kFileNotSupported;
  CBTConnection* c = TheDrive().connections.FindByName(from.device);
  if (!c) return wfx::kFileNotSupported;
  auto hold = c->LockForRequest();
  if (c->SetPath(from.folder) != 0) {
    wcl::wclShowError(c->m_nResult);
    return wfx::kFileReadError;
  }
  const bool same_folder = tw::EqualsNoCaseAZ(from.folder, to.folder);
  // A change of case alone, such as photo.jpg to Photo.jpg, is let through, since the name found
  // could be the item itself. Another target folder is not checked here because the listing at
  // hand is that of the source folder.
  if (!overwrite && same_folder && !tw::EqualsNoCaseAZ(from.item, to.item) && c->FindEntry(to.item) >= 0)
    return wfx::kFileExists;
  // ACTION's destination is relative to the current folder; another folder
  // is named from the device's root, with OBEX's own separator.
  tw::String dest = to.item;
  if (!same_folder) {
    // With to.folder "A\B" and to.item "c.txt" this gives "/A/B/c.txt" after the replacement; with
    // an empty folder just "/c.txt", without a doubled slash.
    dest = u"/" + (to.folder.empty() ? tw::String() : to.folder + u"/") + to.item;
    std::replace(dest.begin(), dest.end(), tw::kSep, u'/');
  }
  // A copy is the device's own (the host copies through a local file when
  // the device refuses it).
  const int r = move ? c->Move(from.item, dest) : c->Copy(from.item, dest);
  if (r != 0) return wfx::kFileNotSupported;  // refused: nothing changed on the device
  // The listing covers the source folder only. A copy within it adds an entry and a copy elsewhere
  // changes nothing; a move within it renames the entry and a move elsewhere drops it.
  const int i = c->FindEntry(from.item);
  if (i >= 0 && !move) {
    if (same_folder) {
      // Copied by value before the edit, so no pointer into the listing is in use while it
      // changes.
      wcl::CwclFileSystemObject copy = *c->Listing().GetItems(i);
      copy.SetName(to.item);
      c->EditListing().Add(std::move(copy));
    }
  } else if (i >= 0) {
    if (same_folder) c->EditListing().GetItems(i)->SetName(to.item);
    else c->EditListing().Delete(i);
  }
  return wfx::kFileOk;
}

// Keeps the flag that ListFirst reads: while a delete runs, a device's top folder is reported as
// having no files, so the host finds nothing below it to delete one by one. Other operations and
// phases leave the flag as it is.
void StatusInfo(int phase, int operation) {
  if (operation != wfx::kStatusOpDelete) return;
  if (phase == wfx::kStatusStart) TheDrive().delete_in_progress = 1;
  else if (phase == wfx::kStatusEnd) TheDrive().delete_in_progress = 0;
}
