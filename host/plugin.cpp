/*
 * Loads a plug-in module, resolves its entry points by name and closes the module again. Load
 * binds the whole table before it checks for required names, so the first missing one in bind
 * order ends up in the error text. Unload and the destructor share one path, which makes an early
 * Unload followed by destruction harmless.
 */
#include "host/plugin.h"

#include "host/native.h"

namespace tw::host {

template <class F>
void Plugin::Bind(F*& slot, const char* name, bool required) {
  // The name string is the only link between slot and symbol: the cast accepts any signature, so a
  // slot paired with the wrong name still compiles.
  slot = reinterpret_cast<F*>(native::ModuleSymbol(module_, name));
  exports_.push_back({name, required, slot != nullptr});
}

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string& error) {
  std::unique_ptr<Plugin> p(new Plugin);
  p->module_ = native::OpenModule(path, error);
  if (!p->module_) return nullptr;

  p->Bind(p->FsInitW, "FsInitW", true);
  p->Bind(p->FsGetDefRootName, "FsGetDefRootName", false);
  p->Bind(p->FsFindFirstW, "FsFindFirstW", true);
  p->Bind(p->FsFindNextW, "FsFindNextW", true);
  p->Bind(p->FsFindClose, "FsFindClose", true);
  p->Bind(p->FsGetFileW, "FsGetFileW", false);
  p->Bind(p->FsPutFileW, "FsPutFileW", false);
  p->Bind(p->FsMkDirW, "FsMkDirW", false);
  p->Bind(p->FsDeleteFileW, "FsDeleteFileW", false);
  p->Bind(p->FsRemoveDirW, "FsRemoveDirW", false);
  p->Bind(p->FsRenMovFileW, "FsRenMovFileW", false);
  p->Bind(p->FsExecuteFileW, "FsExecuteFileW", false);
  p->Bind(p->FsExtractCustomIconW, "FsExtractCustomIconW", false);
  p->Bind(p->FsStatusInfoW, "FsStatusInfoW", false);
  p->Bind(p->FsDisconnectW, "FsDisconnectW", false);

  p->Bind(p->FsInit, "FsInit", false);
  p->Bind(p->FsFindFirst, "FsFindFirst", false);
  p->Bind(p->FsFindNext, "FsFindNext", false);
  p->Bind(p->FsMkDir, "FsMkDir", false);
  p->Bind(p->FsRemoveDir, "FsRemoveDir", false);
  p->Bind(p->FsDeleteFile, "FsDeleteFile", false);
  p->Bind(p->FsDisconnect, "FsDisconnect", false);
  p->Bind(p->FsRenMovFile, "FsRenMovFile", false);
  p->Bind(p->FsGetFile, "FsGetFile", false);
  p->Bind(p->FsPutFile, "FsPutFile", false);
  p->Bind(p->FsExecuteFile, "FsExecuteFile", false);
  p->Bind(p->FsExtractCustomIcon, "FsExtractCustomIcon", false);
  p->Bind(p->FsStatusInfo, "FsStatusInfo", false);

  for (const Export& e : p->exports_) {
    if (e.required && !e.found) {
      error = std::string("the module does not export ") + e.name;
      // Dropping `p` here runs the destructor, which closes the module just opened.
      return nullptr;
    }
  }
  return p;
}

Plugin::~Plugin() { Unload(); }

void* Plugin::Symbol(const char* name) const {
  return module_ ? native::ModuleSymbol(module_, name) : nullptr;
}

void Plugin::Unload() {
  if (!module_) return;
  // Only the EntryPoints base is reset. This comes before the close because the pointers lead into
  // code that goes away with the module.
  static_cast<EntryPoints&>(*this) = EntryPoints{};
  for (Export& e : exports_) e.found = false;
  native::CloseModule(module_);
  module_ = nullptr;
}

}  // namespace tw::host
