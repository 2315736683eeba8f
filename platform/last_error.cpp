/*
 * Passes the number straight through to the calling thread's own system slot, so a later system
 * call may overwrite it.
 */
#include "platform/last_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace tw {
#ifdef _WIN32
void SetLastErrorValue(std::uint32_t value) { SetLastError(value); }
std::uint32_t GetLastErrorValue() { return GetLastError(); }
#else
void SetLastErrorValue(std::uint32_t value) { errno = static_cast<int>(value); }
std::uint32_t GetLastErrorValue() { return static_cast<std::uint32_t>(errno); }
#endif
}  // namespace tw
