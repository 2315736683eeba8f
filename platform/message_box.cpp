#include "platform/message_box.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace tw {

namespace {
// Never destroyed: a box may still be shown during static destruction.
struct BoxState {
  std::mutex lock;
  MessageBoxHook hook;
};
BoxState& State() {
  static BoxState* s = new BoxState;
  return *s;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> g(State().lock);
  State().hook = std::move(hook);
}

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags) {
  decltype(State().hook.box) box;
  {
    std::lock_guard<std::mutex> g(State().lock);
    box = State().hook.box;
  }
  if (box) return box(owner, text, caption, flags);
#ifdef _WIN32
  // As the framework's boxes do: with no owner named, the thread's active
  // window (an open dialog) owns the box, so the box is modal to it.
  if (!owner) owner = GetActiveWindow();
  return MessageBoxW(static_cast<HWND>(owner), AsW(text), AsW(caption), flags);
#else
  (void)owner;
  (void)flags;
  std::fprintf(stderr, "tidewell: [%s] %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
  return kIdOk;
#endif
}

void InformationBeep() {
  decltype(State().hook.beep) beep;
  {
    std::lock_guard<std::mutex> g(State().lock);
    beep = State().hook.beep;
  }
  if (beep) return beep();
#ifdef _WIN32
  MessageBeep(MB_ICONINFORMATION);
#endif
}

}  // namespace tw
