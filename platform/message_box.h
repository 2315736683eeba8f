// Message boxes and the information beep. On Windows the system's own; on
// Linux the text goes to standard error until a desktop surface takes over
// through the hook. Tests observe every box and beep through the hook.
#pragma once

#include <functional>

#include "platform/command_ids.h"
#include "platform/text.h"

namespace tw {

inline constexpr unsigned kMbOk = 0x0000;
inline constexpr unsigned kMbIconError = 0x0010;
inline constexpr unsigned kMbIconInformation = 0x0040;
inline constexpr unsigned kMbTaskModal = 0x2000;

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags);
void InformationBeep();

struct MessageBoxHook {
  std::function<int(HWND owner, const String& text, const String& caption, unsigned flags)> box;
  std::function<void()> beep;
};
// Replaces the system's boxes and beep; an empty hook restores them.
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace tw
