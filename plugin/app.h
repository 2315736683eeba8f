// The application object: the one static object of the module, holding
// the plug-in-wide state every entry point reaches.
#pragma once

#include "connections/bt_connections.h"
#include "platform/abi.h"
#include "platform/win_app.h"
#include "plugin/vfs/drive.h"

class CBTLayer;

class CTidewellApp : public CWinApp {
 public:
  CTidewellApp();
  ~CTidewellApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // Puts the settings where they can be written (beside the module, else
  // beside the host's own settings file `host_ini` when known, else in the
  // user's configuration folder) and, once the registry has been loaded,
  // loads it again from there when that place changed.
  void PlaceSettings(const tw::String& host_ini);

  WCHAR m_szModulePath[1024];
  // The settings file beside the module; the one in use is g_IniHelper's
  // (PlaceSettings).
  WCHAR m_szIniPath[1024];
  int m_bDeleteInProgress;
  CBTConnections m_Connections;
  int m_bUseCreateTime;
  int m_bUseModTime;
  CBTLayer* m_pBTLayer;
  // What the drive (plugin/vfs) works on: the fields above, handed down.
  Drive m_Drive{m_Connections, m_bUseModTime, m_bUseCreateTime, m_bDeleteInProgress};

  // Set when the system unloads the module because the process ends: the
  // other threads are gone then, and nothing may wait for them.
  bool m_bProcessEnding = false;
  // The host's own settings file, as FsSetDefaultParams named it.
  tw::String m_strHostIni;
  // Set once FsInitW has read the registry.
  bool m_bRegistryLoaded = false;
};

extern CTidewellApp theApp;

// Module folder with its final separator; empty when the path has none.
tw::String SettingsPathFor(const tw::String& module_path);
