// Carrier of the settings file's path ("Tidewell.ini", beside the module
// unless that folder cannot be written). The settings code reads and writes
// the file through the profile functions with these paths; nothing of the
// file is kept here.
#pragma once

#include "platform/text.h"

class CIniHelper {
 public:
  CIniHelper() = default;
  virtual ~CIniHelper() = default;

  // The file to read: m_strPath, or m_strCarryFrom while only that exists.
  tw::String ReadPath() const;
  // Makes m_strPath ready to be written: its folder made, and the settings
  // of m_strCarryFrom copied into it when it does not exist yet. False when
  // that fails; the write would then fail as well.
  bool PrepareWrite() const;

  tw::String m_strPath;
  // An earlier place of the settings (beside the module) whose contents
  // carry over into m_strPath at the first write; empty when none.
  tw::String m_strCarryFrom;
};

// Tells the user that the settings could not be written to `path` and that
// the change asked for was not made.
void SaySettingsNotSaved(const tw::String& path);

// The one used by FsInitW and the dialogs for section "Configuration".
extern CIniHelper g_IniHelper;
