// The settings file as the plug-in reads and writes it: any bytes as
// Tidewell.ini (any encoding, line ends, sections, keys), read through the
// profile functions the way the registry and the configuration do (all
// section names, all key names of each, every value as text and number),
// then a key written and read back, which must give what was written.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/temp_file.h"
#include "platform/profile.h"

namespace {

// The NUL-separated list a null key or section gives, grown while it did
// not fit, as the registry reads it.
std::vector<tw::String> Names(const tw::String* section, const tw::String& path) {
  std::vector<WCHAR> buf(64);
  DWORD n = 0;
  for (;;) {
    n = tw::GetProfileString(section, nullptr, nullptr, buf.data(), static_cast<DWORD>(buf.size()), path);
    if (n > buf.size()) std::abort();  // more than the buffer holds
    if (n != buf.size() - 2 || buf.size() > (1u << 20)) break;
    buf.resize(buf.size() * 2);
  }
  std::vector<tw::String> names;
  for (std::size_t i = 0; i < n && buf[i];) {
    const tw::String name = tw::FromW(&buf[i], n - i);
    names.push_back(name);
    i += name.size() + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tw::String path = tw::fuzz::TempFile("Tidewell.ini");
  tw::fuzz::WriteWhole(path, data, size);

  std::size_t reads = 0;
  for (const tw::String& section : Names(nullptr, path)) {
    for (const tw::String& key : Names(&section, path)) {
      if (++reads > 256) break;
      std::vector<WCHAR> small(8);
      const tw::String def = u"-";
      const DWORD n = tw::GetProfileString(&section, &key, &def, small.data(), 8, path);
      if (n > 7 || small[n] != 0) std::abort();  // a cut value still ends inside the buffer
      tw::GetProfileString(section, key, u"", path);
      tw::GetProfileInt(section, key, -1, path);
    }
  }

  // A value written is the value read, whatever else the file holds; a key
  // the file did not hold is gone again once removed (a key held twice keeps
  // its second line, as the system's functions do).
  const tw::String value = u"Phone " + tw::String(1, char16_t(u'A' + size % 26));
  const tw::String key = u"(00:11:22:33:44:55)";
  const bool had = tw::GetProfileString(u"Devices", key, u"(none)", path) != u"(none)";
  if (tw::WriteProfileString(u"Devices", &key, &value, path)) {
    if (tw::GetProfileString(u"Devices", key, u"", path) != value) std::abort();
    tw::WriteProfileString(u"Devices", &key, nullptr, path);
    if (!had && tw::GetProfileString(u"Devices", key, u"(gone)", path) != u"(gone)") std::abort();
  }
  return 0;
}
