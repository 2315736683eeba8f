// A loaded WFX plug-in: the module and every entry point the host knows,
// resolved by its exported name. Entry points the plug-in does not export
// stay null; the shell answers those commands as not supported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugin/wfx.h"

namespace tw::host {

// Narrow forms wfx.h has no type of its own for: they share a signature with
// one it has.
using FsRemoveDir_t = FsDeleteFile_t;
using FsDisconnect_t = FsDeleteFile_t;
extern "C" typedef int(TW_API FsExtractCustomIcon_t)(char* RemoteName, int ExtractFlags, HICON* TheIcon);

struct Export {
  const char* name;
  bool required;
  bool found;
};

// The entry points, null where the module has none.
struct EntryPoints {
  FsInitW_t* FsInitW = nullptr;
  FsGetDefRootName_t* FsGetDefRootName = nullptr;
  FsFindFirstW_t* FsFindFirstW = nullptr;
  FsFindNextW_t* FsFindNextW = nullptr;
  FsFindClose_t* FsFindClose = nullptr;
  FsGetFileW_t* FsGetFileW = nullptr;
  FsPutFileW_t* FsPutFileW = nullptr;
  FsMkDirW_t* FsMkDirW = nullptr;
  FsDeleteFileW_t* FsDeleteFileW = nullptr;
  FsRemoveDirW_t* FsRemoveDirW = nullptr;
  FsRenMovFileW_t* FsRenMovFileW = nullptr;
  FsExecuteFileW_t* FsExecuteFileW = nullptr;
  FsExtractCustomIconW_t* FsExtractCustomIconW = nullptr;
  FsStatusInfoW_t* FsStatusInfoW = nullptr;
  FsDisconnectW_t* FsDisconnectW = nullptr;

  FsInit_t* FsInit = nullptr;
  FsFindFirst_t* FsFindFirst = nullptr;
  FsFindNext_t* FsFindNext = nullptr;
  FsMkDir_t* FsMkDir = nullptr;
  FsRemoveDir_t* FsRemoveDir = nullptr;
  FsDeleteFile_t* FsDeleteFile = nullptr;
  FsDisconnect_t* FsDisconnect = nullptr;
  FsRenMovFile_t* FsRenMovFile = nullptr;
  FsGetFile_t* FsGetFile = nullptr;
  FsPutFile_t* FsPutFile = nullptr;
  FsExecuteFile_t* FsExecuteFile = nullptr;
  FsExtractCustomIcon_t* FsExtractCustomIcon = nullptr;
  FsStatusInfo_t* FsStatusInfo = nullptr;
};

class Plugin : public EntryPoints {
 public:
  // Loads the module at `path` (UTF-8) and resolves its entry points. Fails
  // (null, with the reason in `error`) when the module cannot be loaded or
  // lacks an entry point every host needs: FsInitW, FsFindFirstW,
  // FsFindNextW, FsFindClose.
  static std::unique_ptr<Plugin> Load(const std::string& path, std::string& error);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Every name the host looks for, in the order it looks, with what it found.
  const std::vector<Export>& Exports() const { return exports_; }
  // Any export by name, for callers that know more names than the host does.
  void* Symbol(const char* name) const;
  // Releases the module early, so that what the plug-in does while unloading
  // still reaches a live host. Every entry point is null afterwards.
  void Unload();

 private:
  Plugin() = default;
  template <class F>
  void Bind(F*& slot, const char* name, bool required);

  void* module_ = nullptr;
  std::vector<Export> exports_;
};

}  // namespace tw::host
