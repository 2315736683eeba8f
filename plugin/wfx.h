// The host's file-system plug-in interface: callback types, entry-point
// signatures and the numeric values both sides agree on. Shared by the
// plug-in and by the stand-in host, which talk only through this.
#pragma once

#include "platform/abi.h"

namespace wfx {

// File results.
inline constexpr int kFileOk = 0;
inline constexpr int kFileExists = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kFileReadError = 3;
inline constexpr int kFileWriteError = 4;
inline constexpr int kFileUserAbort = 5;
inline constexpr int kFileNotSupported = 6;

// Copy flags (bits).
inline constexpr int kCopyOverwrite = 1;
inline constexpr int kCopyResume = 2;
inline constexpr int kCopyMove = 4;

// Command results.
inline constexpr int kExecOk = 0;
inline constexpr int kExecError = 1;
inline constexpr int kExecYourself = -1;

// Icon results and flags.
inline constexpr int kIconUseDefault = 0;
inline constexpr int kIconExtracted = 1;
inline constexpr int kIconFlagSmall = 1;

// Status phases and operations.
inline constexpr int kStatusStart = 0;
inline constexpr int kStatusEnd = 1;
inline constexpr int kStatusOpDelete = 8;

// Log message types.
inline constexpr int kMsgConnect = 1;
inline constexpr int kMsgDisconnect = 2;
inline constexpr int kMsgDetails = 3;
inline constexpr int kMsgTransferComplete = 4;

// The host's re-read command, posted to its main window.
inline constexpr unsigned kHostCommandMessage = 1075;
inline constexpr unsigned kHostCommandRereadSource = 540;

}  // namespace wfx

extern "C" {

struct RemoteInfoStruct {
  DWORD SizeLow;
  DWORD SizeHigh;
  FILETIME LastWriteTime;
  int Attr;
};

#ifndef _WIN32
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};
#endif

// What the host says about itself after FsInit: its interface version and
// the path of its own settings file, in the host's narrow encoding.
struct FsDefaultParamStruct {
  int size;
  DWORD PluginInterfaceVersionLow;
  DWORD PluginInterfaceVersionHi;
  char DefaultIniName[MAX_PATH];
};

typedef int(TW_API* tProgressProcW)(int PluginNr, WCHAR* SourceName, WCHAR* TargetName, int PercentDone);
typedef void(TW_API* tLogProcW)(int PluginNr, int MsgType, WCHAR* LogString);
typedef BOOL(TW_API* tRequestProcW)(int PluginNr, int RequestType, WCHAR* CustomTitle, WCHAR* CustomText,
                                    WCHAR* ReturnedText, int maxlen);
typedef int(TW_API* tProgressProc)(int PluginNr, char* SourceName, char* TargetName, int PercentDone);
typedef void(TW_API* tLogProc)(int PluginNr, int MsgType, char* LogString);
typedef BOOL(TW_API* tRequestProc)(int PluginNr, int RequestType, char* CustomTitle, char* CustomText,
                                   char* ReturnedText, int maxlen);

// Entry-point signatures, as function types: the host resolves them by name.
typedef int(TW_API FsInitW_t)(int PluginNr, tProgressProcW, tLogProcW, tRequestProcW);
typedef void(TW_API FsGetDefRootName_t)(char* DefRootName, int maxlen);
typedef HANDLE(TW_API FsFindFirstW_t)(WCHAR* Path, WIN32_FIND_DATAW* FindData);
typedef BOOL(TW_API FsFindNextW_t)(HANDLE Hdl, WIN32_FIND_DATAW* FindData);
typedef int(TW_API FsFindClose_t)(HANDLE Hdl);
typedef int(TW_API FsGetFileW_t)(WCHAR* RemoteName, WCHAR* LocalName, int CopyFlags, RemoteInfoStruct* ri);
typedef int(TW_API FsPutFileW_t)(WCHAR* LocalName, WCHAR* RemoteName, int CopyFlags);
typedef BOOL(TW_API FsMkDirW_t)(WCHAR* Path);
typedef BOOL(TW_API FsDeleteFileW_t)(WCHAR* RemoteName);
typedef BOOL(TW_API FsRemoveDirW_t)(WCHAR* RemoteName);
typedef int(TW_API FsRenMovFileW_t)(WCHAR* OldName, WCHAR* NewName, BOOL Move, BOOL OverWrite,
                                    RemoteInfoStruct* ri);
typedef int(TW_API FsExecuteFileW_t)(HWND MainWin, WCHAR* RemoteName, WCHAR* Verb);
typedef int(TW_API FsExtractCustomIconW_t)(WCHAR* RemoteName, int ExtractFlags, HICON* TheIcon);
typedef void(TW_API FsStatusInfoW_t)(WCHAR* RemoteDir, int InfoStartEnd, int InfoOperation);
typedef BOOL(TW_API FsDisconnectW_t)(WCHAR* DisconnectRoot);
typedef void(TW_API FsSetDefaultParams_t)(FsDefaultParamStruct* dps);

typedef int(TW_API FsInit_t)(int PluginNr, tProgressProc, tLogProc, tRequestProc);
typedef HANDLE(TW_API FsFindFirst_t)(char* Path, WIN32_FIND_DATAA* FindData);
typedef BOOL(TW_API FsFindNext_t)(HANDLE Hdl, WIN32_FIND_DATAA* FindData);
typedef int(TW_API FsGetFile_t)(char* RemoteName, char* LocalName, int CopyFlags, RemoteInfoStruct* ri);
typedef int(TW_API FsPutFile_t)(char* LocalName, char* RemoteName, int CopyFlags);
typedef int(TW_API FsRenMovFile_t)(char* OldName, char* NewName, BOOL Move, BOOL OverWrite, RemoteInfoStruct* ri);
typedef BOOL(TW_API FsMkDir_t)(char* Path);
typedef BOOL(TW_API FsDeleteFile_t)(char* RemoteName);
typedef int(TW_API FsExecuteFile_t)(HWND MainWin, char* RemoteName, char* Verb);
typedef void(TW_API FsStatusInfo_t)(char* RemoteDir, int InfoStartEnd, int InfoOperation);

}  // extern "C"
