// Where the settings file lives, and the plug-in's keys in its section
// "Configuration".
#pragma once

#include "platform/text.h"

inline constexpr char16_t kConfigurationSection[] = u"Configuration";
inline constexpr char16_t kSettingsFileName[] = u"Tidewell.ini";

// The integer under `key`, or `def` when the file, section or key is missing.
int ReadConfigurationInt(const char16_t* key, int def);

// The settings file's place: `path` is read and written; `carry_from`, when
// set, is the file beside the module whose settings carry over into `path`.
struct SettingsPlace {
  tw::String path;
  tw::String carry_from;
};

// Beside the module (`module_ini`) while that folder takes new files, as a
// plug-in installed by its user has it. Otherwise (a system-wide install) in
// the folder of the host's own settings file `host_ini`, else in
// `user_folder`, whichever can be written first; when none can, still beside
// the module, and each save reports its failure.
SettingsPlace ChooseSettingsPlace(const tw::String& module_ini, const tw::String& host_ini,
                                  const tw::String& user_folder);
