// The plug-in ABI's basic types. On Windows they are <windows.h>'s own; on
// Linux they are laid out as Linux WFX hosts expect (UTF-16 WCHAR, 32-bit
// DWORD and BOOL, a 592-byte WIN32_FIND_DATAW).
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#define TW_API __stdcall
#define TW_EXPORT extern "C"

namespace tw {
inline constexpr char16_t kSep = u'\\';
inline constexpr int kMaxHostPath = MAX_PATH;
}  // namespace tw

#else  // Linux

using WCHAR = char16_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using HANDLE = void*;
using HWND = void*;
using HICON = void*;
using HMODULE = void*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_UNIX_MODE 0x80000000

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};

#define TW_API
#define TW_EXPORT extern "C" __attribute__((visibility("default")))

namespace tw {
inline constexpr char16_t kSep = u'/';
// Linux hosts may hand buffers of this many characters.
inline constexpr int kMaxHostPath = 4096;
}  // namespace tw

#endif

static_assert(sizeof(WCHAR) == 2, "WCHAR must be a UTF-16 code unit");

// What a host and the plug-in must agree on, on every build. The find record
// holds no pointer, so it is the same 592 bytes for 32-bit and 64-bit hosts;
// handles are pointers, so a 64-bit host's are 8 bytes and a find handle of
// -1 is the all-ones INVALID_HANDLE_VALUE (the stand-in host compares the
// whole handle with it).
static_assert(sizeof(FILETIME) == 8);
static_assert(sizeof(WIN32_FIND_DATAW) == 592);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);
static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);
static_assert(sizeof(HANDLE) == sizeof(void*) && sizeof(HWND) == sizeof(void*) && sizeof(HICON) == sizeof(void*));
#ifdef _WIN32
// Dialog procedures answer, and window data and timer ids carry, whole pointers.
static_assert(sizeof(INT_PTR) == sizeof(void*) && sizeof(LONG_PTR) == sizeof(void*) &&
              sizeof(UINT_PTR) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*) &&
              sizeof(WPARAM) == sizeof(void*) && sizeof(LRESULT) == sizeof(void*));
#endif
