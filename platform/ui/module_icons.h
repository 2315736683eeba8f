// The module's own icons, as handles for a host that draws them.
#pragma once

#include "platform/abi.h"

namespace tw::ui {

// Windows hosts take icon handles from the plug-in; Linux hosts draw their own.
#ifdef _WIN32
inline constexpr bool kHostsTakeIcons = true;
#else
inline constexpr bool kHostsTakeIcons = false;
#endif

// Icon resource `id` of this module at the system's small or large icon
// size. Each icon and size is loaded once and kept while the process runs
// (hosts do not destroy the handles they are given). Null when the icon
// cannot be loaded, and always on Linux.
HICON ModuleIcon(int id, bool small);

}  // namespace tw::ui
