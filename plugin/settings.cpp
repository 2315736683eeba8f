#include "plugin/settings.h"

#include "platform/files.h"
#include "platform/profile.h"
#include "support/ini_helper.h"

int ReadConfigurationInt(const char16_t* key, int def) {
  return static_cast<int>(tw::GetProfileInt(kConfigurationSection, key, def, g_IniHelper.ReadPath()));
}

namespace {

// Whether `folder` takes new files, or could be made where it is missing:
// its nearest existing parent is asked then, so nothing is made for a place
// that ends up unused.
bool CouldHoldFiles(const tw::String& folder) {
  tw::String f = folder;
  while (!f.empty() && !tw::PathExists(f)) {
    const tw::String up = tw::FolderOf(f);
    if (up == f) break;
    f = up;
  }
  return !f.empty() && tw::CanCreateFilesIn(f);
}

}  // namespace

SettingsPlace ChooseSettingsPlace(const tw::String& module_ini, const tw::String& host_ini,
                                  const tw::String& user_folder) {
  const tw::String module_folder = tw::FolderOf(module_ini);
  if (module_ini.empty() || tw::CanCreateFilesIn(module_folder)) return {module_ini, {}};
  const tw::String carry = tw::PathExists(module_ini) ? module_ini : tw::String();
  const tw::String host_folder = tw::FolderOf(host_ini);
  if (!host_folder.empty() && tw::CanCreateFilesIn(host_folder))
    return {host_folder + tw::kSep + kSettingsFileName, carry};
  if (!user_folder.empty() && CouldHoldFiles(user_folder))
    return {user_folder + tw::kSep + kSettingsFileName, carry};
  return {module_ini, {}};
}
