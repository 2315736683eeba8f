#include "plugin/app.h"

#include <cstring>

#include "service/bt_layer.h"
#include "connections/bt_connection.h"
#include "connections/host_link.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/user_folders.h"
#include "plugin/entry_guard.h"
#include "plugin/settings.h"
#include "support/debug_trace.h"
#include "support/ini_helper.h"

// Construction order matters: the global settings carrier first, then the
// application object (both in this one translation unit).
CIniHelper g_IniHelper;
CTidewellApp theApp;

#ifndef _WIN32
namespace {
// The shared object's load and unload run the start-up and exit processing.
// Defined after theApp in this file, so it is built after it and gone first.
struct ModuleLifetime {
  ModuleLifetime() {
    Guarded(u"module load", BOOL(FALSE), [] { return theApp.InitInstance(); });
  }
  ~ModuleLifetime() {
    Guarded(u"module unload", 0, [] { return theApp.ExitInstance(); });
  }
} g_ModuleLifetime;
}  // namespace
#endif

CTidewellApp::CTidewellApp()
    : m_szModulePath{}, m_szIniPath{}, m_bDeleteInProgress(0), m_bUseCreateTime(0), m_bUseModTime(0),
      m_pBTLayer(nullptr) {
  HandDrive(&m_Drive);
}

CTidewellApp::~CTidewellApp() {
  if (m_bProcessEnding) m_Connections.Abandon();
}

tw::String SettingsPathFor(const tw::String& module_path) {
  const auto pos = module_path.rfind(tw::kSep);
  if (pos == tw::String::npos) return {};
  return module_path.substr(0, pos + 1) + u"Tidewell.ini";
}

BOOL CTidewellApp::InitInstance() {
  DebugTrace(u"CTidewellApp::InitInstance() start\n");
  const tw::String module_path = tw::ModulePath(1024);
  // Pin the module: hosts unload plug-ins while kit threads may still run.
  if (!module_path.empty()) tw::KeepModuleLoaded();
  CWinApp::InitInstance();

  tw::CopyToBuffer(module_path, m_szModulePath, 1024);
  const tw::String ini = SettingsPathFor(module_path);
  if (!tw::CopyToBuffer(ini, m_szIniPath, 1024)) m_szIniPath[0] = 0;  // a cut path names another file
  g_IniHelper.m_strPath = tw::FromW(m_szIniPath);
  m_Connections.m_strPath = g_IniHelper.m_strPath;
  DebugTrace(u"CTidewellApp::InitInstance() end\n");
  return TRUE;
}

void CTidewellApp::PlaceSettings(const tw::String& host_ini) {
  m_strHostIni = host_ini;
  const SettingsPlace place =
      ChooseSettingsPlace(tw::FromW(m_szIniPath), m_strHostIni, tw::UserSettingsFolder(u"Tidewell"));
  if (place.path == g_IniHelper.m_strPath && place.carry_from == g_IniHelper.m_strCarryFrom) return;
  DebugTrace(u"CTidewellApp: settings in <%s>\n", place.path.c_str());
  g_IniHelper.m_strPath = m_Connections.m_strPath = place.path;
  g_IniHelper.m_strCarryFrom = m_Connections.m_strCarryFrom = place.carry_from;
  if (m_bRegistryLoaded) m_Connections.Reload();
}

int CTidewellApp::ExitInstance() {
  // The host is ending (or gone): what follows must not call into it.
  DetachHost();
  // Bounded: at process exit the service thread may be gone or unable to
  // answer, and the host's exit must never hang on it.
  if (!m_bProcessEnding && m_pBTLayer && m_pBTLayer->Running()) {
    m_Connections.DisconnectAllWithin(3000);
    // The kit objects go while the module's code is still there.
    if (!m_pBTLayer->Quit(3000)) m_pBTLayer = nullptr;  // left to the process's end
  }
  if (m_bProcessEnding) m_pBTLayer = nullptr;  // its thread is gone with the others
  delete m_pBTLayer;
  m_pBTLayer = nullptr;
  if (!m_bProcessEnding) m_Connections.Clear();
  return CWinApp::ExitInstance();
}
