// The three dialog templates and their control ids.
#pragma once

#include "platform/ui/dialog_template.h"

namespace dlg {

// Add Device (template 1000).
inline constexpr int IDD_ADD_DEVICE = 1000;
inline constexpr int IDC_DEVICES = 1001;
inline constexpr int IDC_FIND_AGAIN = 1003;
inline constexpr int IDC_ADD = 1004;
// Equal to IDD_PHONE_PROPS without a clash, since one numbers a control and the other a template.
inline constexpr int IDC_ADAPTER_LINE = 1010;
// Shared with the plug-in properties, so a new value applies to both dialogs. Within one template
// an id must stay unique: the desktop helper's lookup stops at the first match.
inline constexpr int IDC_TIMEOUT = 1026;

// Device properties (template 1010).
inline constexpr int IDD_PHONE_PROPS = 1010;
inline constexpr int IDC_STATUS = 1008;
inline constexpr int IDC_SERVICES = 1009;
inline constexpr int IDC_PAIR = 1022;
inline constexpr int IDC_REFRESH = 1024;
// Empty except while a pairing is under way.
inline constexpr int IDC_PIN = 1025;

// Plug-in properties (template 1011).
inline constexpr int IDD_OBEX_PROPS = 1011;
inline constexpr int IDC_API = 1012;
inline constexpr int IDC_RADIO_NAME = 1013;
inline constexpr int IDC_RADIO_ADDRESS = 1014;
inline constexpr int IDC_CONNECTABLE = 1019;
inline constexpr int IDC_VISIBLE = 1020;
// Its template text is replaced by m_strKitLine.
inline constexpr int IDC_KIT_LINE = 1021;
// IDC_TIMEOUT (1026) too.

const tw::ui::DialogTemplate& AddDeviceTemplate();
const tw::ui::DialogTemplate& PhonePropsTemplate();
const tw::ui::DialogTemplate& ObexPropsTemplate();

}  // namespace dlg
