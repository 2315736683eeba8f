#include "platform/module.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include <vector>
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
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&Anchor), &h);
  return h;
}

String ModulePath(std::size_t max_chars) {
  HMODULE h = ThisModule();
  if (!h || max_chars == 0) return {};
  std::vector<wchar_t> buf(max_chars + 1);
  const DWORD n = GetModuleFileNameW(h, buf.data(), static_cast<DWORD>(max_chars));
  if (n == 0 || n >= max_chars) return {};
  return String(AsU16(buf.data()), n);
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
  return SetDllDirectoryW(folder.empty() ? nullptr : AsW(folder)) != 0;
}

#else

HMODULE ThisModule() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&Anchor), &info)) return nullptr;
  return info.dli_fbase;
}

String ModulePath(std::size_t max_chars) {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&Anchor), &info) || !info.dli_fname || !*info.dli_fname) return {};
  char resolved[PATH_MAX];
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  String s = FromUtf8(path);
  if (s.size() >= max_chars) return {};
  return s;
}

bool KeepModuleLoaded() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&Anchor), &info) || !info.dli_fname) return false;
  if (dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) return true;
  // Code linked into the main program is never unloaded anyway.
  char self[PATH_MAX], mine[PATH_MAX];
  return realpath("/proc/self/exe", self) && realpath(info.dli_fname, mine) && std::string(self) == mine;
}

bool SetLibraryFolder(const String& folder) {
  std::lock_guard<std::mutex> g(State().lock);
  State().library_folder = folder;
  return true;
}

#endif

String LibraryFolder() {
  std::lock_guard<std::mutex> g(State().lock);
  return State().library_folder;
}

}  // namespace tw
