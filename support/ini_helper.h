// Carrier of the settings file's path ("Tidewell.ini" beside the module).
// The settings code reads and writes the file through the profile functions
// with this path; nothing of the file is kept here.
#pragma once

#include "platform/text.h"

class CIniHelper {
 public:
  CIniHelper() = default;
  virtual ~CIniHelper() = default;

  tw::String m_strPath;
};

// The one used by FsInitW and the dialogs for section "Configuration".
extern CIniHelper g_IniHelper;
