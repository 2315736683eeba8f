// The exported entry points of the host's plug-in interface.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/text.h"
#include "plugin/app.h"
#include "plugin/commands.h"
#include "plugin/entry_guard.h"
#include "plugin/host_interface.h"
#include "plugin/settings.h"
#include "plugin/vfs/file_ops.h"
#include "plugin/vfs/find_handle.h"
#include "service/bt_layer.h"
#include "connections/bt_connection.h"
#include "connections/host_link.h"
#include "plugin/wfx.h"

HostCallbacks g_Host;

void HostLog(int msg_type, const tw::String& text) {
  if (!g_Host.pfnLog || !HostAttached()) return;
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
    AttachHost();

    // Libraries the kit loads later are looked for beside the plug-in too.
    tw::String folder = tw::FromW(theApp.m_szModulePath);
    const auto cut = folder.rfind(tw::kSep);
    if (cut != tw::String::npos) {
      folder.resize(cut);
      tw::SetLibraryFolder(folder);
    }

    // The connection layer reaches the host through these.
    g_HostLink.progress = [](const tw::String& source, const tw::String& target, int percent) {
      if (!g_Host.pfnProgress) return 0;
      tw::String s = source, t = target;
      return g_Host.pfnProgress(g_Host.nPluginNumber, tw::AsW(s.data()), tw::AsW(t.data()), percent);
    };
    g_HostLink.log = [](int type, const tw::String& text) { HostLog(type, text); };

    // A second FsInitW (a host that re-initialises) keeps the running thread.
    if (!theApp.m_pBTLayer) {
      auto layer = std::make_unique<CBTLayer>();
      if (layer->CreateSuspended()) {
        layer->Resume();
        // The thread sets the event at the end of its start-up, which
        // finishes with or without a stack; only a thread that ended early
        // could leave it unset, and then its end releases the wait.
        while (!layer->m_hReady.Wait(1000)) {
          if (!layer->Running()) break;
        }
        theApp.m_pBTLayer = layer.release();
      }
      theApp.PlaceSettings(theApp.m_strHostIni);
      theApp.m_Connections.Load();
      theApp.m_bRegistryLoaded = true;
    }

    theApp.m_bUseModTime = ReadConfigurationInt(u"UseModTime", 0);
    theApp.m_bUseCreateTime = ReadConfigurationInt(u"UseCreateTime", 0);
    DebugTrace(u"CTidewellApp::Init end\n");
    return 0;
  });
}

// Hosts call it right after FsInit (some before FsInitW): the host's own
// settings file tells where ours may go when the module's folder is closed
// to writing.
TW_EXPORT void TW_API FsSetDefaultParams(FsDefaultParamStruct* dps) {
  GuardedVoid(u"FsSetDefaultParams", [&] {
    constexpr std::size_t kNameAt = offsetof(FsDefaultParamStruct, DefaultIniName);
    if (!dps || dps->size <= 0 || static_cast<std::size_t>(dps->size) <= kNameAt) return;
    const std::size_t room = std::min<std::size_t>(MAX_PATH, static_cast<std::size_t>(dps->size) - kNameAt);
    const char* name = dps->DefaultIniName;
    std::size_t n = 0;
    while (n < room && name[n]) ++n;
    if (n == room) return;  // no terminator inside the struct: no name to trust
    theApp.PlaceSettings(tw::FromHostNarrow(std::string_view(name, n)));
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

TW_EXPORT int TW_API FsGetFileW(WCHAR* RemoteName, WCHAR* LocalName, int CopyFlags, RemoteInfoStruct*) {
  return Guarded(u"FsGetFileW", wfx::kFileReadError,
                 [&] { return GetFile(tw::FromW(RemoteName), tw::FromW(LocalName), CopyFlags); });
}

TW_EXPORT int TW_API FsPutFileW(WCHAR* LocalName, WCHAR* RemoteName, int CopyFlags) {
  return Guarded(u"FsPutFileW", wfx::kFileWriteError,
                 [&] { return PutFile(tw::FromW(LocalName), tw::FromW(RemoteName), CopyFlags); });
}

TW_EXPORT BOOL TW_API FsMkDirW(WCHAR* Path) {
  return Guarded(u"FsMkDirW", BOOL(FALSE), [&] { return MakeFolder(tw::FromW(Path)); });
}

// FsDeleteFileW and FsRemoveDirW are one function under two names.
TW_EXPORT BOOL TW_API FsDeleteFileW(WCHAR* RemoteName) {
  return Guarded(u"FsDeleteFileW", BOOL(FALSE), [&] { return DeleteEntry(tw::FromW(RemoteName)); });
}
#ifndef _WIN32
TW_EXPORT BOOL FsRemoveDirW(WCHAR*) __attribute__((alias("FsDeleteFileW")));
#endif

TW_EXPORT int TW_API FsRenMovFileW(WCHAR* OldName, WCHAR* NewName, BOOL Move, BOOL OverWrite, RemoteInfoStruct*) {
  return Guarded(u"FsRenMovFileW", wfx::kFileNotSupported,
                 [&] { return RenameOrMove(tw::FromW(OldName), tw::FromW(NewName), Move, OverWrite); });
}

TW_EXPORT void TW_API FsStatusInfoW(WCHAR*, int InfoStartEnd, int InfoOperation) {
  GuardedVoid(u"FsStatusInfoW", [&] { StatusInfo(InfoStartEnd, InfoOperation); });
}

TW_EXPORT int TW_API FsExecuteFileW(HWND MainWin, WCHAR* RemoteName, WCHAR* Verb) {
  return Guarded(u"FsExecuteFileW", wfx::kExecError, [&] {
    if (!RemoteName || !Verb) return wfx::kExecError;
    return ExecuteCommand(MainWin, tw::FromW(RemoteName), tw::FromW(Verb));
  });
}
TW_EXPORT int TW_API FsExtractCustomIconW(WCHAR* RemoteName, int ExtractFlags, HICON* TheIcon) {
  return Guarded(u"FsExtractCustomIconW", wfx::kIconUseDefault, [&] {
    if (!RemoteName) return wfx::kIconUseDefault;
    return ExtractIcon(tw::FromW(RemoteName), ExtractFlags, TheIcon);
  });
}
TW_EXPORT BOOL TW_API FsDisconnectW(WCHAR* DisconnectRoot) {
  return Guarded(u"FsDisconnectW", BOOL(TRUE), [&] {
    const tw::String root = tw::FromW(DisconnectRoot);
    if (root.empty()) return TRUE;
    if (CBTConnection* c = theApp.m_Connections.FindByName(root.substr(1))) {
      c->Disconnect();
      HostLog(wfx::kMsgDisconnect, root);
    }
    return TRUE;
  });
}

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
