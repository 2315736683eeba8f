#include "platform/message_box.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace tw {

namespace {
std::mutex g_lock;
MessageBoxHook g_hook;
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> g(g_lock);
  g_hook = std::move(hook);
}

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags) {
  decltype(g_hook.box) box;
  {
    std::lock_guard<std::mutex> g(g_lock);
    box = g_hook.box;
  }
  if (box) return box(owner, text, caption, flags);
#ifdef _WIN32
  return MessageBoxW(static_cast<HWND>(owner), AsW(text), AsW(caption), flags);
#else
  (void)owner;
  (void)flags;
  std::fprintf(stderr, "tidewell: [%s] %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
  return kIdOk;
#endif
}

void InformationBeep() {
  decltype(g_hook.beep) beep;
  {
    std::lock_guard<std::mutex> g(g_lock);
    beep = g_hook.beep;
  }
  if (beep) return beep();
#ifdef _WIN32
  MessageBeep(MB_ICONINFORMATION);
#endif
}

}  // namespace tw
