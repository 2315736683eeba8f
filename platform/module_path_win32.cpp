#include "platform/module_path.h"

#include <vector>

namespace tw {

HMODULE ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

String ModuleFileName(HMODULE module, std::size_t bufferChars) {
  if (bufferChars == 0) return {};
  std::vector<WCHAR> buffer(bufferChars);
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(bufferChars));
  // A full buffer means the path was cut (older systems do not even set
  // the error then).
  if (n == 0 || n >= bufferChars || GetLastError() == ERROR_INSUFFICIENT_BUFFER) return {};
  return FromW(buffer.data(), n);
}

}  // namespace tw
