/*
 * Builds a per-user settings path from environment variables read afresh on each call; it neither
 * creates the folder nor checks that it exists.
 */
#include "platform/user_folders.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace tw {

namespace {

#ifdef _WIN32
String Environment(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  // The first size counts the closing null and a successful second result does not, so success
  // means got < n. A value that grew between the calls gives a larger number and comes back empty
  // rather than cut.
  String value(n, u'\0');
  const DWORD got = GetEnvironmentVariableW(name, AsW(value.data()), n);
  value.resize(got < n ? got : 0);
  return value;
}
#else
// Only an absolute folder counts: a relative one would move with the
// host's current folder.
String AbsoluteFolder(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  String s = FromUtf8(value);
  while (s.size() > 1 && s.back() == u'/') s.pop_back();
  return s;
}
#endif

}  // namespace

String UserSettingsFolder(StringView app) {
#ifdef _WIN32
  const String base = Environment(L"APPDATA");
  if (base.empty()) return {};
  return base + kSep + String(app);
#else
  String base = AbsoluteFolder("XDG_CONFIG_HOME");
  if (base.empty()) {
    base = AbsoluteFolder("HOME");
    if (base.empty()) return {};
    base += u"/.config";
  }
  return base + kSep + LowerAZ(app);
#endif
}

}  // namespace tw
