/*
 * Carries out the verbs the host sends for a panel entry and picks that entry's icon. Both entry
 * points first classify the remote path, then act on the class. Dialogs run modally on the
 * application's Bluetooth layer and device registry, and the host is asked to reread its panel
 * only after a device was registered or a device's properties were confirmed.
 */
#include "plugin/commands.h"

#include <memory>

#include "service/bt_layer.h"
#include "connections/bt_connection.h"
#include "connections/bt_connections.h"
#include "dialogs/add_device_dlg.h"
#include "dialogs/obex_props_dlg.h"
#include "dialogs/phone_props_dlg.h"
#include "platform/message_box.h"
#include "platform/ui/host_window.h"
#include "platform/ui/module_icons.h"
#include "plugin/app.h"
#include "support/ini_helper.h"
#include "plugin/vfs/paths.h"
#include "plugin/wfx.h"

namespace {

constexpr char16_t kNoAdapter[] = u"No bluetooth adapter found";

// The module's icon resources.
constexpr int kIconRoot = 1001;
constexpr int kIconDevice = 1007;
constexpr int kIconAddDevice = 1008;

// A null layer counts as no radio, so callers need no check of their own.
bool RadioPresent() { return theApp.m_pBTLayer && theApp.m_pBTLayer->IsRadioPresent(); }

void SayNoAdapter() { tw::ShowMessageBox(nullptr, kNoAdapter, u"Tidewell", tw::kMbOk); }

// Control characters and the characters Windows forbids in file names, plus 0x7F.
bool FolderNameCannotHold(char16_t c) {
  return c < 0x20 || c == 0x7F || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'\\' ||
         c == u'|' || c == u'?' || c == u'*';
}

int AddDevice(HWND main_window) {
  if (!RadioPresent()) {
    SayNoAdapter();
    // The user has already been told, so this does not count as a failed command.
    return wfx::kExecOk;
  }
  CAddDeviceDlg dlg;
  dlg.m_pLayer = theApp.m_pBTLayer;
  const int r = dlg.DoModal();
  // Only a dialog that could not be shown is an error; the user's cancel is not.
  if (r < 0) return wfx::kExecError;
  if (r != tw::ui::kIdOk) return wfx::kExecOk;
  // The name is settled only after the dialog closes, against the registry as it stands then.
  const tw::String name = RegistrationName(dlg.m_strName, dlg.m_strAddress, theApp.m_Connections);
  // The registry takes ownership of the new connection. When Register fails, the host is not asked
  // to reread.
  if (!theApp.m_Connections.Register(dlg.m_strAddress, std::make_unique<CBTConnection>(dlg.m_strAddress, name))) {
    SaySettingsNotSaved(theApp.m_Connections.m_strPath);
    return wfx::kExecError;
  }
  tw::ui::PostHostCommand(main_window, tw::ui::kHostRereadSource);
  return wfx::kExecOk;
}

int Properties(HWND main_window, PathClass cls, const tw::String& device) {
  switch (cls) {
    case kPathRoot: {
      // Unlike a device's properties, this dialog opens without an adapter, so the layer it gets
      // may be null.
      COBEXPropsDlg dlg;
      dlg.m_pLayer = theApp.m_pBTLayer;
      // Only a dialog that could not be shown at all is an error.
      return dlg.DoModal() < 0 ? wfx::kExecError : wfx::kExecOk;
    }
    case kPathDevice: {
      if (!RadioPresent()) {
        SayNoAdapter();
        return wfx::kExecOk;
      }
      CBTConnection* connection = theApp.m_Connections.FindByName(device);
      // No device is registered under that name: nothing is shown and no error is reported.
      if (!connection) return wfx::kExecOk;
      CPhonePropsDlg dlg;
      dlg.m_pConnection = connection;
      const int r = dlg.DoModal();
      if (r == tw::ui::kIdOk) tw::ui::PostHostCommand(main_window, tw::ui::kHostRereadSource);
      return r < 0 ? wfx::kExecError : wfx::kExecOk;
    }
    case kPathInsideDevice:
      // Entries within a device are left to the host to handle.
      return wfx::kExecYourself;
    default:
      return wfx::kExecOk;
  }
}

}  // namespace

// Makes a folder name that is valid and unique in the registry. Without a name it uses the address
// stripped of punctuation: "(00:11:22)" gives "001122". Bad characters become underscores, so
// "a/b. " gives "a_b__".
tw::String RegistrationName(const tw::String& name, const tw::String& address, const CBTConnections& registry) {
  tw::String base = name;
  if (base.empty()) {
    for (char16_t c : address)
      if (c != u':' && c != u'(' && c != u')' && c != tw::kSep) base += c;
  }
  for (char16_t& c : base)
    if (FolderNameCannotHold(c)) c = u'_';
  // Windows drops trailing dots and blanks from folder names.
  for (auto i = base.size(); i > 0 && (base[i - 1] == u'.' || base[i - 1] == u' '); --i) base[i - 1] = u'_';
  // Reached when the name is empty and the address holds nothing but dropped characters.
  if (base.empty()) base = u"_";

  const auto taken = [&](const tw::String& candidate) {
    // The entry that adds devices already uses this name in the panel.
    if (candidate == kAddDeviceName) return true;
    const CBTConnection* other = registry.FindByName(candidate);
    // The same device registered again replaces itself and keeps its name.
    return other && other->m_strAddress != address;
  };
  tw::String candidate = base;
  // The number is added to `base`, not to the last attempt: "Phone", "Phone (2)", "Phone (3)".
  for (int n = 2; taken(candidate); ++n) candidate = base + tw::Format(u" (%d)", n);
  return candidate;
}

int ExecuteCommand(HWND main_window, const tw::String& remote_name, const tw::String& verb) {
  // ClassifyPath gets only paths that start with a separator; an empty or relative one counts as
  // not rooted.
  const PathClass cls = !remote_name.empty() && remote_name[0] == tw::kSep ? ClassifyPath(remote_name) : kPathNotRooted;
  if (verb == u"properties") return Properties(main_window, cls, DeviceNameOf(remote_name));
  if (verb == u"open" && cls == kPathAddDevice) return AddDevice(main_window);
  // Verbs match exactly, case included; "open" on anything but the add entry also ends here.
  return wfx::kExecError;
}

int ExtractIcon(const tw::String& remote_name, int flags, HICON* icon) {
  // `*icon` is written only when kIconExtracted is returned.
  if (!tw::ui::kHostsTakeIcons || !icon) return wfx::kIconUseDefault;
  const PathClass cls = !remote_name.empty() && remote_name[0] == tw::kSep ? ClassifyPath(remote_name) : kPathNotRooted;
  int id = 0;
  switch (cls) {
    case kPathRoot: id = kIconRoot; break;
    case kPathDevice: id = kIconDevice; break;
    case kPathAddDevice: id = kIconAddDevice; break;
    default: return wfx::kIconUseDefault;
  }
  // An icon that cannot be loaded is no icon: the host then draws its own,
  // rather than nothing for a null handle it was told is an icon.
  HICON loaded = tw::ui::ModuleIcon(id, (flags & wfx::kIconFlagSmall) != 0);
  if (!loaded) return wfx::kIconUseDefault;
  *icon = loaded;
  return wfx::kIconExtracted;
}
