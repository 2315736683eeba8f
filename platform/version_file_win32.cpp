/*
 * Hands version queries to the Windows version functions, asking for the block's size before
 * reading it.
 */
#include "platform/version_file.h"

namespace tw {

std::vector<std::uint8_t> ReadFileVersionInfo(const String& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(AsW(path), &handle);
  if (size == 0) return {};
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoW(AsW(path), 0, size, block.data())) return {};
  return block;
}

bool SystemQueryVersionValue(const std::uint8_t* block, const String& subBlock,
                             const void** value, UINT* length) {
  void* found = nullptr;
  UINT len = 0;
  // The value found points into `block`, which must outlive it. On failure the caller's outputs
  // stay untouched.
  if (!VerQueryValueW(block, AsW(subBlock), &found, &len)) return false;
  *value = found;
  *length = len;
  return true;
}

}  // namespace tw
