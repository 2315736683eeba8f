// System time (UTC), calendar <-> file-time conversion with Windows' rules,
// and the millisecond tick count.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace tw {

SYSTEMTIME SystemTimeNow();  // UTC
// False, leaving `out` untouched, for a date or time out of range (an empty
// time, month 13, 30 February, ...). Day of week is ignored.
bool SystemTimeToFileTime(const SYSTEMTIME& in, FILETIME& out);
// Whether a calendar date and time is one Windows converts (years 1601 to
// 30827, real days of real months); the day of week is ignored.
bool IsValidSystemTime(const SYSTEMTIME& t);
bool FileTimeToSystemTime(const FILETIME& in, SYSTEMTIME& out);
FILETIME FileTimeNow();
std::uint32_t TickCount();

inline std::uint64_t FileTimeValue(const FILETIME& ft) {
  return (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace tw
