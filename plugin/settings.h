// The plug-in's keys in section "Configuration" of the settings file.
#pragma once

#include "platform/text.h"

inline constexpr char16_t kConfigurationSection[] = u"Configuration";

// The integer under `key`, or `def` when the file, section or key is missing.
int ReadConfigurationInt(const char16_t* key, int def);
