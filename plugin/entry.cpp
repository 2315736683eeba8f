// The exported entry points of the host's plug-in interface.
#include <cstring>

#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/text.h"
#include "plugin/app.h"
#include "plugin/entry_guard.h"
#include "plugin/host_interface.h"
#include "plugin/settings.h"
#include "plugin/vfs/find_handle.h"
#include "plugin/wfx.h"

HostCallbacks g_Host;

void HostLog(int msg_type, const tw::String& text) {
  if (!g_Host.pfnLog) return;
  tw::String copy = text;
  g_Host.pfnLog(g_Host.nPluginNumber, msg_type, tw::AsW(copy.data()));
}

TW_EXPORT int TW_API FsInitW(int PluginNr, tProgressProcW pProgressProc, tLogProcW pLogProc,
                             tRequestProcW /*pRequestProc*/) {
  return Guarded(u"FsInitW", 0, [&] {
    DebugTrace(u"CTidewellApp::Init start\n");
    g_Host.nPluginNumber = PluginNr;
    g_Host.pfnProgress = pProgressProc;
    g_Host.pfnLog = pLogProc;

    // Libraries the kit loads later are looked for beside the plug-in too.
    tw::String folder = tw::FromW(theApp.m_szModulePath);
    const auto cut = folder.rfind(tw::kSep);
    if (cut != tw::String::npos) {
      folder.resize(cut);
      tw::SetLibraryFolder(folder);
    }

    theApp.m_bUseModTime = ReadConfigurationInt(u"UseModTime", 0);
    theApp.m_bUseCreateTime = ReadConfigurationInt(u"UseCreateTime", 0);
    DebugTrace(u"CTidewellApp::Init end\n");
    return 0;
  });
}

TW_EXPORT void TW_API FsGetDefRootName(char* DefRootName, int maxlen) {
  GuardedVoid(u"FsGetDefRootName", [&] {
    if (maxlen > 0) tw::CopyToBuffer(std::string_view("Tidewell"), DefRootName, static_cast<std::size_t>(maxlen));
  });
}

TW_EXPORT HANDLE TW_API FsFindFirstW(WCHAR* Path, WIN32_FIND_DATAW* FindData) {
  return Guarded(u"FsFindFirstW", INVALID_HANDLE_VALUE, [&] { return ListFirst(Path, FindData); });
}

TW_EXPORT BOOL TW_API FsFindNextW(HANDLE Hdl, WIN32_FIND_DATAW* FindData) {
  return Guarded(u"FsFindNextW", BOOL(FALSE), [&] { return ListNext(Hdl, FindData); });
}

TW_EXPORT int TW_API FsFindClose(HANDLE Hdl) {
  return Guarded(u"FsFindClose", 0, [&] { return ListClose(Hdl); });
}

// The transfer, folder and command entry points answer their failure
// result until the device connections behind them exist.
TW_EXPORT int TW_API FsGetFileW(WCHAR*, WCHAR*, int, RemoteInfoStruct*) { return wfx::kFileNotSupported; }
TW_EXPORT int TW_API FsPutFileW(WCHAR*, WCHAR*, int) { return wfx::kFileNotSupported; }
TW_EXPORT BOOL TW_API FsMkDirW(WCHAR*) { return FALSE; }

// FsDeleteFileW and FsRemoveDirW are one function under two names.
TW_EXPORT BOOL TW_API FsDeleteFileW(WCHAR*) { return FALSE; }
#ifndef _WIN32
TW_EXPORT BOOL FsRemoveDirW(WCHAR*) __attribute__((alias("FsDeleteFileW")));
#endif

TW_EXPORT int TW_API FsRenMovFileW(WCHAR*, WCHAR*, BOOL, BOOL, RemoteInfoStruct*) { return wfx::kFileNotSupported; }
TW_EXPORT int TW_API FsExecuteFileW(HWND, WCHAR*, WCHAR*) { return wfx::kExecError; }
TW_EXPORT int TW_API FsExtractCustomIconW(WCHAR*, int, HICON*) { return wfx::kIconUseDefault; }
TW_EXPORT void TW_API FsStatusInfoW(WCHAR*, int, int) {}
TW_EXPORT BOOL TW_API FsDisconnectW(WCHAR*) { return FALSE; }

// The narrow entry points do no work: every host that can use the plug-in
// calls the wide ones.
TW_EXPORT int TW_API FsInit(int, tProgressProc, tLogProc, tRequestProc) { return 1; }
TW_EXPORT HANDLE TW_API FsFindFirst(char*, WIN32_FIND_DATAA*) {
  tw::SetLastErrorValue(0);
  return INVALID_HANDLE_VALUE;
}
TW_EXPORT BOOL TW_API FsFindNext(HANDLE, WIN32_FIND_DATAA*) { return FALSE; }

// FsMkDir, FsRemoveDir, FsDeleteFile and FsDisconnect: one body.
TW_EXPORT BOOL TW_API FsMkDir(char*) { return FALSE; }
#ifndef _WIN32
TW_EXPORT BOOL FsRemoveDir(char*) __attribute__((alias("FsMkDir")));
TW_EXPORT BOOL FsDeleteFile(char*) __attribute__((alias("FsMkDir")));
TW_EXPORT BOOL FsDisconnect(char*) __attribute__((alias("FsMkDir")));
#endif

TW_EXPORT int TW_API FsRenMovFile(char*, char*, BOOL, BOOL, RemoteInfoStruct*) { return wfx::kFileReadError; }
TW_EXPORT int TW_API FsGetFile(char*, char*, int, RemoteInfoStruct*) { return wfx::kFileReadError; }
TW_EXPORT int TW_API FsPutFile(char*, char*, int) { return wfx::kFileReadError; }

// FsExecuteFile and FsExtractCustomIcon: one body.
TW_EXPORT int TW_API FsExecuteFile(HWND, char*, char*) { return 0; }
#ifndef _WIN32
// Both take three word-sized arguments and ignore them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
TW_EXPORT int FsExtractCustomIcon(char*, int, HICON*) __attribute__((alias("FsExecuteFile")));
#pragma GCC diagnostic pop
#endif

TW_EXPORT void TW_API FsStatusInfo(char*, int, int) {}
