// Profile files ("ini" files: [section] headers followed by key=value lines)
// with the semantics of the Windows private-profile functions. On Windows
// these are the system's own; on Linux our own, over a UTF-8 file (a file
// copied from Windows in UTF-16 is read and written back as UTF-16), and
// every write replaces the file atomically.
#pragma once

#include "platform/abi.h"
#include "platform/text.h"

namespace tw {

// Reads a value as an unsigned int: a missing file, section or key, or an
// empty value gives `def`; otherwise leading blanks, an optional sign and
// decimal digits up to the first other character ("-1" is 0xFFFFFFFF, "abc"
// is 0, " 12x" is 12).
UINT GetProfileInt(const String& section, const String& key, int def, const String& path);

// The three reads of GetPrivateProfileStringW, told apart by null arguments:
// - section and key: the key's value (surrounding quotes and blanks removed),
//   else `def` (null means "") without its trailing spaces. A value that does
//   not fit is cut to size - 1 characters and size - 1 is returned.
// - null key: the section's key names, each NUL-terminated, then one more NUL.
// - null section: the file's section names, the same way.
// A list that does not fit ends with its last name cut and two NULs, and
// size - 2 is returned; callers grow the buffer while they get size - 2.
// Returns the number of characters written, not counting the final NUL.
// Section and key names match without regard to case.
DWORD GetProfileString(const String* section, const String* key, const String* def,
                       WCHAR* buf, DWORD size, const String& path);

// The whole value of section/key, or `def`, with the same rules.
String GetProfileString(const String& section, const String& key, const String& def,
                        const String& path);

// Sets section/key to `value`, adding the section and key when missing (and
// the file itself). A null value removes the key; a null key removes the whole
// section. Other lines, comments and their order stay as they are.
BOOL WriteProfileString(const String& section, const String* key, const String* value,
                        const String& path);

// Replaces every line of the section by `data`: "key=value" texts, each
// NUL-terminated, ended by an empty text. Null data removes the section.
BOOL WriteProfileSection(const String& section, const WCHAR* data, const String& path);

// A name or value as one line of the file can hold it: line breaks become
// spaces. Device names come from the air, and one with a line break in it
// must not be able to add lines (or sections) of its own to the file.
inline String OneLine(StringView text) {
  String s(text);
  for (char16_t& c : s)
    if (c == u'\r' || c == u'\n') c = u' ';
  return s;
}

}  // namespace tw
