/*
 * Finds the module this code is linked into by asking the system which one holds a local
 * function's address, then uses that for the path and for pinning. The library folder is separate,
 * lock-guarded state.
 */
#include "platform/module.h"

#include "platform/module_path.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#endif

namespace tw {

namespace {
// Any address inside this module.
void Anchor() {}
struct ModuleState {
  std::mutex lock;
  String library_folder;
};
ModuleState& State() {
  static ModuleState* s = new ModuleState;
  return *s;
}
}  // namespace

#ifdef _WIN32

HMODULE ThisModule() {
  HMODULE h = nullptr;
  // No reference is added, so callers have nothing to release.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&Anchor), &h);
  return h;
}

bool KeepModuleLoaded() {
  HMODULE h = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&Anchor), &h) != 0;
}

bool SetLibraryFolder(const String& folder) {
  {
    std::lock_guard<std::mutex> g(State().lock);
    State().library_folder = folder;
  }
  // Null brings back the default search order; an empty string would instead take the current
  // folder out of it.
  return SetDllDirectoryW(folder.empty() ? nullptr : AsW(folder)) != 0;
}

#else

HMODULE ThisModule() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&Anchor), &info)) return nullptr;
  return info.dli_fbase;
}

bool KeepModuleLoaded() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&Anchor), &info) || !info.dli_fname) return false;
  // RTLD_NOLOAD finds only what is already loaded, and RTLD_NODELETE then keeps it there.
  if (dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) return true;
  // Code linked into the main program is never unloaded anyway.
  char self[PATH_MAX], mine[PATH_MAX];
  // Both paths are resolved first, since dli_fname may be relative or a link.
  return realpath("/proc/self/exe", self) && realpath(info.dli_fname, mine) && std::string(self) == mine;
}

bool SetLibraryFolder(const String& folder) {
  std::lock_guard<std::mutex> g(State().lock);
  State().library_folder = folder;
  return true;
}

#endif

String ModulePath(std::size_t max_chars) { return ModuleFileName(ThisModule(), max_chars); }

String LibraryFolder() {
  std::lock_guard<std::mutex> g(State().lock);
  return State().library_folder;
}

}  // namespace tw
