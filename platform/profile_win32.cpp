// The profile-file functions over the system's own.
#include "platform/profile.h"

#include <string>
#include <vector>

namespace tw {

namespace {

const WCHAR* OrNull(const String* s) { return s ? AsW(*s) : nullptr; }

// The system writes into a file without a byte-order mark in the ANSI code
// page, turning every other character into '?'. A file that is about to get
// its first content is therefore given a UTF-16LE mark first, after which
// the system keeps writing UTF-16.
void PrepareUnicodeFile(const String& path) {
  HANDLE h = CreateFileW(AsW(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // the system's write reports the failure
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size) && size.QuadPart == 0) {
    static const BYTE kBom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(h, kBom, sizeof kBom, &written, nullptr);
  }
  CloseHandle(h);
}

}  // namespace

UINT GetProfileInt(const String& section, const String& key, int def, const String& path) {
  return GetPrivateProfileIntW(AsW(section), AsW(key), def, AsW(path));
}

DWORD GetProfileString(const String* section, const String* key, const String* def,
                       WCHAR* buf, DWORD size, const String& path) {
  return GetPrivateProfileStringW(OrNull(section), OrNull(key), OrNull(def), buf, size, AsW(path));
}

String GetProfileString(const String& section, const String& key, const String& def,
                        const String& path) {
  // A cut value comes back as size - 1 characters, a cut quoted one as
  // size - 2: grow until neither.
  std::vector<WCHAR> buf(256);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buf.size());
    const DWORD n = GetPrivateProfileStringW(AsW(section), AsW(key), AsW(def), buf.data(), size, AsW(path));
    if (n + 2 < size || size >= (DWORD(1) << 26)) return String(AsU16(buf.data()), n);
    buf.resize(buf.size() * 2);
  }
}

BOOL WriteProfileString(const String& section, const String* key, const String* value,
                        const String& path) {
  const String sec = OneLine(section);
  const String k = key ? OneLine(*key) : String();
  const String v = value ? OneLine(*value) : String();
  if (key && value) PrepareUnicodeFile(path);
  return WritePrivateProfileStringW(AsW(sec), key ? AsW(k) : nullptr, value ? AsW(v) : nullptr, AsW(path));
}

BOOL WriteProfileSection(const String& section, const WCHAR* data, const String& path) {
  if (!data) return WritePrivateProfileSectionW(AsW(OneLine(section)), nullptr, AsW(path));
  std::size_t n = 0;
  while (data[n]) n += std::char_traits<char16_t>::length(AsU16(data + n)) + 1;
  const String lines = OneLine(StringView(AsU16(data), n + 1));  // with the ending empty text
  if (lines.find(u'=') != String::npos) PrepareUnicodeFile(path);  // texts without '=' are not written
  return WritePrivateProfileSectionW(AsW(OneLine(section)), AsW(lines), AsW(path));
}

}  // namespace tw
