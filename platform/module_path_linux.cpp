#include "platform/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <string>

namespace tw {

HMODULE ModuleOfAddress(const void* address) { return const_cast<void*>(address); }

String ModuleFileName(HMODULE module, std::size_t bufferChars) {
  Dl_info info{};
  if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return {};
  }
  // The loader keeps the name a module was opened by, which may be relative.
  std::unique_ptr<char, decltype(&::free)> full(::realpath(info.dli_fname, nullptr), &::free);
  const String path = FromUtf8(full ? std::string(full.get()) : std::string(info.dli_fname));
  if (path.size() + 1 > bufferChars) return {};
  return path;
}

}  // namespace tw
