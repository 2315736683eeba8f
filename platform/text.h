// The one UTF-16 string type used above this layer, and every conversion
// between it and UTF-8, the ABI's WCHAR buffers and printf-style formats.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/abi.h"

namespace tw {

using String = std::u16string;
using StringView = std::u16string_view;

// UTF-8 <-> UTF-16. Malformed input (bad UTF-8 bytes, lone surrogates)
// becomes U+FFFD rather than failing: names come from devices and files.
String FromUtf8(std::string_view utf8);
std::string ToUtf8(StringView text);

// True when every surrogate of `text` is half of a pair. Texts from the host
// must be: a lone surrogate would reach a device or the file system as
// U+FFFD, and two different names would become one.
bool IsWellFormedUtf16(StringView text);

// WCHAR is wchar_t on Windows and char16_t on Linux; both are UTF-16 units.
inline const char16_t* AsU16(const WCHAR* p) { return reinterpret_cast<const char16_t*>(p); }
inline char16_t* AsU16(WCHAR* p) { return reinterpret_cast<char16_t*>(p); }
inline const WCHAR* AsW(const char16_t* p) { return reinterpret_cast<const WCHAR*>(p); }
inline WCHAR* AsW(char16_t* p) { return reinterpret_cast<WCHAR*>(p); }
inline const WCHAR* AsW(const String& s) { return AsW(s.c_str()); }

// A zero-terminated WCHAR text as a String; null gives the empty string.
String FromW(const WCHAR* p);
// The first at most `max` units of a zero-terminated text (stops at the NUL).
String FromW(const WCHAR* p, std::size_t max);

// A narrow text the host hands over: in the system's code page on Windows,
// UTF-8 on Linux.
String FromHostNarrow(std::string_view text);

// Copies `text` with its terminator into buf[size], cutting it when it does
// not fit (the cut text is still terminated). Size 0 writes nothing.
// Returns false when the text was cut.
bool CopyToBuffer(StringView text, WCHAR* buf, std::size_t size);
bool CopyToBuffer(std::string_view text, char* buf, std::size_t size);

// printf-style formatting into UTF-16. Conversions: %s (a UTF-16 text, or
// "(null)"), %hs (a UTF-8 text), %c, %d %i %u %x %X (with h, l, ll and z
// sizes), %%; flags '-' and '0', width and precision, '*' for either.
String Format(const char16_t* fmt, ...);
String VFormat(const char16_t* fmt, std::va_list args);

// Case folding of A to Z only, as device listings and remembered folder
// paths compare names.
constexpr char16_t FoldAZ(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
bool EqualsNoCaseAZ(StringView a, StringView b);
String LowerAZ(StringView text);

}  // namespace tw
