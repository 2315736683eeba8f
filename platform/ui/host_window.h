// Commands the plug-in sends to the host's main window.
#pragma once

#include <functional>

#include "platform/abi.h"

namespace tw::ui {

// The host's command message and its "read the source panel again" command.
inline constexpr unsigned kHostCommandMessage = 1075;
inline constexpr unsigned kHostRereadSource = 540;

// Posts `command` to the host's window. Windows only: Linux hosts list a
// panel again by themselves after every command, so there it does nothing.
void PostHostCommand(HWND main_window, unsigned command);

// Sees every command instead of the host (tests); empty restores the host.
void SetHostCommandHook(std::function<void(HWND, unsigned command)> hook);

}  // namespace tw::ui
