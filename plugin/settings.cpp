#include "plugin/settings.h"

#include "platform/profile.h"
#include "support/ini_helper.h"

int ReadConfigurationInt(const char16_t* key, int def) {
  return static_cast<int>(tw::GetProfileInt(kConfigurationSection, key, def, g_IniHelper.m_strPath));
}
