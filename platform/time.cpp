/*
 * Converts between calendar fields and file times, 64-bit counts of 100 ns since 1601 held in two
 * 32-bit halves. The Windows branch leaves the work to the system. The other branch computes it,
 * passing through days since 1970 in both directions, and its SystemTimeNow breaks up the value
 * FileTimeNow returns.
 */
#include "platform/time.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#endif

namespace tw {

namespace {
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` indexes the table, so it must be 1 to 12; IsValidSystemTime tests the month before it
  // calls this.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
}  // namespace

bool IsValidSystemTime(const SYSTEMTIME& t) {
  // Windows takes years 1601 to 30827.
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 &&
         t.wMilliseconds <= 999;
}

#ifdef _WIN32

SYSTEMTIME SystemTimeNow() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return st;
}
bool SystemTimeToFileTime(const SYSTEMTIME& in, FILETIME& out) { return ::SystemTimeToFileTime(&in, &out) != 0; }
bool FileTimeToSystemTime(const FILETIME& in, SYSTEMTIME& out) { return ::FileTimeToSystemTime(&in, &out) != 0; }
FILETIME FileTimeNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ft;
}
std::uint32_t TickCount() { return GetTickCount(); }

#else

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100 ns units
constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr std::int64_t kEpochDays = 134'774;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's method).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last: January and February become
  // months 10 and 11 of the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // 1970-01-01 has month index 10, so this gives (1530 + 2) / 5 + 1 - 1 = 306 days since 1 March
  // 1969.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365; otherwise days late in the era would land in
  // the wrong year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

bool SystemTimeToFileTime(const SYSTEMTIME& in, FILETIME& out) {
  if (!IsValidSystemTime(in)) return false;
  const std::int64_t days = DaysFromCivil(in.wYear, in.wMonth, in.wDay) + kEpochDays;
  const std::int64_t secs = days * kSecondsPerDay + in.wHour * 3600 + in.wMinute * 60 + in.wSecond;
  // The year is at least 1601, so `secs` is not negative, and the end of 30827 still stays below
  // 2^63 ticks.
  const std::uint64_t ticks = static_cast<std::uint64_t>(secs) * kTicksPerSecond + in.wMilliseconds * 10'000ull;
  out.dwLowDateTime = static_cast<DWORD>(ticks);
  out.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return true;
}

bool FileTimeToSystemTime(const FILETIME& in, SYSTEMTIME& out) {
  const std::uint64_t ticks = FileTimeValue(in);
  // A value with the top bit set is refused, as on Windows, before `out` is touched.
  if (ticks >> 63) return false;
  const std::int64_t secs = static_cast<std::int64_t>(ticks / kTicksPerSecond);
  const std::int64_t days = secs / kSecondsPerDay;
  const std::int64_t rem = secs % kSecondsPerDay;
  int y;
  unsigned m, d;
  CivilFromDays(days - kEpochDays, y, m, d);
  out.wYear = static_cast<WORD>(y);
  out.wMonth = static_cast<WORD>(m);
  out.wDay = static_cast<WORD>(d);
  // Sunday is 0: day 134774, 1970-01-01, gives 134775 % 7 = 4, a Thursday.
  out.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  out.wHour = static_cast<WORD>(rem / 3600);
  out.wMinute = static_cast<WORD>(rem / 60 % 60);
  out.wSecond = static_cast<WORD>(rem % 60);
  // Ticks below a whole millisecond are dropped.
  out.wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10'000);
  return true;
}

FILETIME FileTimeNow() {
  using namespace std::chrono;
  const auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  const std::uint64_t ticks = static_cast<std::uint64_t>(since_1970) +
                              static_cast<std::uint64_t>(kEpochDays * kSecondsPerDay * kTicksPerSecond);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

SYSTEMTIME SystemTimeNow() {
  SYSTEMTIME st{};
  FileTimeToSystemTime(FileTimeNow(), st);
  return st;
}

std::uint32_t TickCount() {
  using namespace std::chrono;
  // The steady clock ignores changes to the wall clock. The cut to 32 bits wraps after about 49.7
  // days.
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

#endif

}  // namespace tw
