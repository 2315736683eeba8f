// The user's own configuration folder, where a program keeps settings that
// cannot live beside it.
#pragma once

#include "platform/text.h"

namespace tw {

// The folder for `app`'s settings as the system names it: %APPDATA%\<app> on
// Windows; $XDG_CONFIG_HOME/<app in lower case> on Linux, else
// ~/.config/<app in lower case>. Empty when the system names no such folder.
// The folder itself may not exist yet.
String UserSettingsFolder(StringView app);

}  // namespace tw
