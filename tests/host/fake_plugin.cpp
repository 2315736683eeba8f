// A stand-in plug-in for testing the host: it exports the entry points,
// records every call with its arguments, serves a small fixed folder tree and
// answers with values the test scripts through its Fake... exports. Built
// with FAKE_MINIMAL it exports only what every host needs.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/native.h"
#include "plugin/wfx.h"
#include "platform/text.h"

namespace {

// Both times are 64-bit counts that Fill splits into FILETIME halves; 0 leaves the field zero.
struct FakeEntry {
  const char16_t* name;
  DWORD attributes;
  std::uint64_t size;
  std::uint64_t write_time;
  std::uint64_t creation_time;
};

constexpr std::uint64_t k20240301_123456 = 0x1da6bd4ddd7d800;  // UTC
constexpr std::uint64_t k20000102_030405 = 0x1bf54ce072c4080;

struct FakeFolder {
  const char16_t* path;  // with '/' for the host separator
  std::vector<FakeEntry> entries;
};

// The table is a function static and is never changed, so the folder pointers kept in FindState
// stay valid between calls. "/empty" is not among the root's entries and is reached only by asking
// for its path.
const std::vector<FakeFolder>& Folders() {
  static const std::vector<FakeFolder> folders = {
      {u"/",
       {{u"Phone", FILE_ATTRIBUTE_DIRECTORY, 0, k20240301_123456, 0},
        {u"big file.bin", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0x100000005ULL, 0, k20000102_030405}}},
      {u"/Phone", {{u"a.txt", 0, 3, 0, 0}, {u"Sub", FILE_ATTRIBUTE_DIRECTORY, 0, 0, 0}}},
      {u"/Phone/Sub", {{u"b.txt", 0, 1, 0, 0}}},
      {u"/empty", {}},
  };
  return folders;
}

tw::String HostPath(const char16_t* path) {
  tw::String p = path;
  for (char16_t& c : p) {
    if (c == u'/') c = tw::kSep;
  }
  return p;
}

// The object behind a find handle: FsFindFirstW allocates it, FsFindClose frees it, and `next` is
// the index of the entry the next FsFindNextW returns.
struct FindState {
  const FakeFolder* folder;
  std::size_t next;
};

// Shared by all entry points without a lock, so calls must not overlap on several threads. The
// callbacks are set by FsInitW and called unchecked, so it has to run before a transfer or
// FsDisconnectW.
std::vector<std::string> g_calls;
std::map<std::string, int> g_answers;
int g_number = -1;
tProgressProcW g_progress = nullptr;
tLogProcW g_log = nullptr;

void Record(std::string line) { g_calls.push_back(std::move(line)); }
[[maybe_unused]] std::string U8(const WCHAR* p) { return p ? tw::ToUtf8(tw::FromW(p)) : "(null)"; }
int Answer(const std::string& name, int fallback) {
  // Looked up with find, since operator[] would add a 0 for each name asked about and hide the
  // fallback the next time.
  auto it = g_answers.find(name);
  return it == g_answers.end() ? fallback : it->second;
}

void Fill(const FakeEntry& e, WIN32_FIND_DATAW* fd) {
  // Clears the fields not set below, so nothing from the host's previous entry shows through.
  std::memset(fd, 0, sizeof *fd);
  fd->dwFileAttributes = e.attributes;
  // A size of 0x100000005 becomes high 1 and low 5, which shows whether the host joins both
  // halves.
  fd->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  fd->nFileSizeLow = static_cast<DWORD>(e.size);
  fd->ftLastWriteTime = {static_cast<DWORD>(e.write_time), static_cast<DWORD>(e.write_time >> 32)};
  fd->ftCreationTime = {static_cast<DWORD>(e.creation_time), static_cast<DWORD>(e.creation_time >> 32)};
  tw::CopyToBuffer(tw::StringView(e.name), fd->cFileName, MAX_PATH);
}

// Reports 0, 50 and 100 percent; the first non-zero answer stops the copy.
[[maybe_unused]] int Transfer(const char* name, WCHAR* source, WCHAR* target) {
  for (int percent : {0, 50, 100}) {
    // The answer to 100 percent counts too, so a copy can still be aborted at its last report. An
    // abort wins over any scripted result.
    if (g_progress(g_number, source, target, percent) != 0) {
      Record("abort " + std::to_string(percent));
      return wfx::kFileUserAbort;
    }
  }
  return Answer(name, wfx::kFileOk);
}

}  // namespace

TW_EXPORT int TW_API FsInitW(int PluginNr, tProgressProcW progress, tLogProcW log, tRequestProcW request) {
  g_number = PluginNr;
  g_progress = progress;
  g_log = log;
  // Only the presence of each callback is recorded, as 1 or 0, because addresses would differ
  // between runs.
  Record("FsInitW " + std::to_string(PluginNr) + " " + std::to_string(progress != nullptr) + " " +
         std::to_string(log != nullptr) + " " + std::to_string(request != nullptr));
  return Answer("FsInitW", 0);
}

TW_EXPORT HANDLE TW_API FsFindFirstW(WCHAR* Path, WIN32_FIND_DATAW* FindData) {
  const tw::String path = tw::FromW(Path);
  Record("FsFindFirstW " + tw::ToUtf8(path));
  for (const FakeFolder& f : Folders()) {
    // The match is exact, including case and any trailing separator: with '/' as separator,
    // "/Phone" is found and "/Phone/" is not.
    if (HostPath(f.path) != path) continue;
    if (f.entries.empty()) {
      // An empty folder and an unknown path return the same handle value; only the last error, 18
      // here and 12 below, tells them apart.
      tw::host::native::SetThreadLastError(18);
      return INVALID_HANDLE_VALUE;
    }
    Fill(f.entries[0], FindData);
    // Entry 0 has just been handed out, so the walk goes on at 1.
    return new FindState{&f, 1};
  }
  tw::host::native::SetThreadLastError(12);
  return INVALID_HANDLE_VALUE;
}

TW_EXPORT BOOL TW_API FsFindNextW(HANDLE Hdl, WIN32_FIND_DATAW* FindData) {
  auto* state = static_cast<FindState*>(Hdl);
  // In "/Phone" with its two entries, the first call here returns "Sub" and moves `next` to 2, and
  // the second returns FALSE. These calls are not recorded.
  if (state->next >= state->folder->entries.size()) return FALSE;
  Fill(state->folder->entries[state->next++], FindData);
  return TRUE;
}

TW_EXPORT int TW_API FsFindClose(HANDLE Hdl) {
  // Each handle from a successful FsFindFirstW is to be closed exactly once; INVALID_HANDLE_VALUE
  // points to no FindState and must not come here.
  delete static_cast<FindState*>(Hdl);
  Record("FsFindClose");
  return Answer("FsFindClose", 0);
}

#ifndef FAKE_MINIMAL

TW_EXPORT void TW_API FsGetDefRootName(char* DefRootName, int maxlen) {
  Record("FsGetDefRootName " + std::to_string(maxlen));
  tw::CopyToBuffer(std::string_view("Fake"), DefRootName, static_cast<std::size_t>(maxlen));
}

TW_EXPORT int TW_API FsGetFileW(WCHAR* RemoteName, WCHAR* LocalName, int CopyFlags, RemoteInfoStruct* ri) {
  // Recorded before the transfer starts, so an "abort 50" line follows the call it belongs to.
  Record("FsGetFileW " + U8(RemoteName) + " " + U8(LocalName) + " " + std::to_string(CopyFlags) + " " +
         std::to_string(ri != nullptr));
  return Transfer("FsGetFileW", RemoteName, LocalName);
}

TW_EXPORT int TW_API FsPutFileW(WCHAR* LocalName, WCHAR* RemoteName, int CopyFlags) {
  Record("FsPutFileW " + U8(LocalName) + " " + U8(RemoteName) + " " + std::to_string(CopyFlags));
  return Transfer("FsPutFileW", LocalName, RemoteName);
}

// This and the other changing calls below only record and answer; the folder tree stays as it is,
// so a later listing shows no effect.
TW_EXPORT BOOL TW_API FsMkDirW(WCHAR* Path) {
  Record("FsMkDirW " + U8(Path));
  return Answer("FsMkDirW", TRUE);
}

TW_EXPORT BOOL TW_API FsDeleteFileW(WCHAR* RemoteName) {
  Record("FsDeleteFileW " + U8(RemoteName));
  return Answer("FsDeleteFileW", TRUE);
}

TW_EXPORT BOOL TW_API FsRemoveDirW(WCHAR* RemoteName) {
  Record("FsRemoveDirW " + U8(RemoteName));
  return Answer("FsRemoveDirW", TRUE);
}

TW_EXPORT int TW_API FsRenMovFileW(WCHAR* OldName, WCHAR* NewName, BOOL Move, BOOL OverWrite,
                                   RemoteInfoStruct* ri) {
  Record("FsRenMovFileW " + U8(OldName) + " " + U8(NewName) + " " + std::to_string(Move) + " " +
         std::to_string(OverWrite) + " " + std::to_string(ri != nullptr));
  return Answer("FsRenMovFileW", wfx::kFileOk);
}

// "properties" asks the host to read its panel again, as a dialog ended with
// OK does.
TW_EXPORT int TW_API FsExecuteFileW(HWND MainWin, WCHAR* RemoteName, WCHAR* Verb) {
  Record("FsExecuteFileW " + U8(RemoteName) + " " + U8(Verb));
  // U8 turns a null verb into "(null)", so the comparison holds without a check of its own.
  // Without a window there is nowhere to post, and the call is only recorded.
  if (MainWin && U8(Verb) == "properties") {
    tw::host::native::PostToWindow(MainWin, wfx::kHostCommandMessage, wfx::kHostCommandRereadSource, 0);
  }
  return Answer("FsExecuteFileW", wfx::kExecOk);
}

TW_EXPORT int TW_API FsExtractCustomIconW(WCHAR* RemoteName, int ExtractFlags, HICON* TheIcon) {
  Record("FsExtractCustomIconW " + U8(RemoteName) + " " + std::to_string(ExtractFlags));
  const int r = Answer("FsExtractCustomIconW", wfx::kIconExtracted);
  // A fixed value for the host to pass along or compare, with no icon behind it to draw or
  // destroy. Any other scripted answer leaves the host's variable untouched.
  if (r == wfx::kIconExtracted) *TheIcon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x1000));
  return r;
}

TW_EXPORT void TW_API FsStatusInfoW(WCHAR* RemoteDir, int InfoStartEnd, int InfoOperation) {
  Record("FsStatusInfoW " + U8(RemoteDir) + " " + std::to_string(InfoStartEnd) + " " + std::to_string(InfoOperation));
}

TW_EXPORT BOOL TW_API FsDisconnectW(WCHAR* DisconnectRoot) {
  Record("FsDisconnectW " + U8(DisconnectRoot));
  // Calls back into the host before this call has returned, so the host's log procedure runs
  // inside its own FsDisconnectW call.
  g_log(g_number, wfx::kMsgDisconnect, DisconnectRoot);
  return Answer("FsDisconnectW", TRUE);
}

// The narrow forms answer as fixed stubs do.
TW_EXPORT int TW_API FsInit(int, tProgressProc, tLogProc, tRequestProc) { return Record("FsInit"), 1; }
TW_EXPORT HANDLE TW_API FsFindFirst(char*, WIN32_FIND_DATAA*) {
  Record("FsFindFirst");
  // Sets the error explicitly so that the host does not read one left by an earlier call.
  tw::host::native::SetThreadLastError(0);
  return INVALID_HANDLE_VALUE;
}
// The comma records the call and then yields the constant. These narrow forms do not go through
// Answer, so FakeSetAnswer has no effect on them.
TW_EXPORT BOOL TW_API FsFindNext(HANDLE, WIN32_FIND_DATAA*) { return Record("FsFindNext"), FALSE; }
TW_EXPORT BOOL TW_API FsMkDir(char*) { return Record("FsMkDir"), FALSE; }
TW_EXPORT BOOL TW_API FsRemoveDir(char*) { return Record("FsRemoveDir"), FALSE; }
TW_EXPORT BOOL TW_API FsDeleteFile(char*) { return Record("FsDeleteFile"), FALSE; }
TW_EXPORT BOOL TW_API FsDisconnect(char*) { return Record("FsDisconnect"), FALSE; }
TW_EXPORT int TW_API FsRenMovFile(char*, char*, BOOL, BOOL, RemoteInfoStruct*) {
  return Record("FsRenMovFile"), wfx::kFileReadError;
}
TW_EXPORT int TW_API FsGetFile(char*, char*, int, RemoteInfoStruct*) { return Record("FsGetFile"), 3; }
TW_EXPORT int TW_API FsPutFile(char*, char*, int) { return Record("FsPutFile"), 3; }
TW_EXPORT int TW_API FsExecuteFile(HWND, char*, char*) { return Record("FsExecuteFile"), 0; }
TW_EXPORT int TW_API FsExtractCustomIcon(char*, int, HICON*) { return Record("FsExtractCustomIcon"), 0; }
TW_EXPORT void TW_API FsStatusInfo(char*, int InfoStartEnd, int) {
  Record("FsStatusInfo " + std::to_string(InfoStartEnd));
}

// The test's side: reset, scripted answers, the record of calls.
TW_EXPORT void TW_API FakeReset() {
  // The plug-in number and the callbacks stay, so the host need not call FsInitW again after a
  // reset.
  g_calls.clear();
  g_answers.clear();
}
// The key must be the exact name the entry point passes to Answer, such as "FsMkDirW". The value
// stays until it is set again or FakeReset runs.
TW_EXPORT void TW_API FakeSetAnswer(const char* entry, int value) { g_answers[entry] = value; }
// The calls since the last reset, one a line; the length it needs.
TW_EXPORT int TW_API FakeCalls(char* buf, int size) {
  std::string all;
  // Two "FsFindClose" calls give 24 characters, 11 and a line break each.
  for (const std::string& c : g_calls) all += c + "\n";
  tw::CopyToBuffer(std::string_view(all), buf, static_cast<std::size_t>(size));
  // The full length whatever `size` was, so a result larger than the buffer tells the caller to
  // ask again with more room. Reading does not clear the record.
  return static_cast<int>(all.size());
}

#endif  // FAKE_MINIMAL
