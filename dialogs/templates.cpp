/*
 * Describes the layout of the three dialogs as constant tables, one row per control with id, kind,
 * text, rectangle (x, y, width, height) and style. Each accessor wraps its table in a template
 * with caption, size and font, built on the first call and kept until the program ends, so callers
 * may hold the reference. Sizes are dialog units that scale with the font: at base units of 6 by
 * 13 pixels the desktop helper makes 316 by 204 units 474 by 332 pixels.
 */
#include "dialogs/templates.h"

namespace dlg {

using namespace tw::ui;

namespace {

// Used by both lists, so a single-selection bit added here would change the device list and the
// service list alike.
constexpr unsigned kListStyle = kLvsReport | kLvsAlignLeft | kWsBorder | kWsTabStop;
constexpr unsigned kEditStyle = kEsAutoHScroll | kWsBorder | kWsTabStop;
constexpr unsigned kButtonStyle = kWsTabStop;
// An automatic check box flips its own mark on a click, so the dialogs need no handler for it.
constexpr unsigned kCheckStyle = kBsAutoCheckBox | kWsTabStop;

// Template order is the tab order.
constexpr ControlTemplate kAddDevice[] = {
    {IDC_FIND_AGAIN, Kind::kPushButton, u"Find Again", {259, 24, 50, 14}, kButtonStyle},
    {kNoId, Kind::kStatic, u"Available Devices", {7, 31, 82, 8}, 0},
    // Several rows may be selected: no single-selection style.
    {IDC_DEVICES, Kind::kListView, u"", {7, 41, 302, 79}, kListStyle},
    {kIdCancel, Kind::kPushButton, u"Cancel", {259, 124, 50, 14}, kButtonStyle},
    {IDC_ADAPTER_LINE, Kind::kStatic, u"BlueTooth Info", {7, 7, 302, 8}, 0},
    {kNoId, Kind::kFrame, u"", {7, 19, 302, 1}, kSsBlackFrame},
    {IDC_ADD, Kind::kDefPushButton, u"Add", {7, 124, 50, 14}, kButtonStyle},
    {kNoId, Kind::kStatic, u"Timeout", {193, 27, 26, 8}, 0},
    {IDC_TIMEOUT, Kind::kEdit, u"", {225, 24, 30, 14}, kEditStyle},
};

// "Static" and "..." are replaced once ShowPairedState runs. No row is a default button, so the
// desktop helper reports Enter outside a push button as kIdOk.
constexpr ControlTemplate kPhoneProps[] = {
    {kIdCancel, Kind::kPushButton, u"Close", {259, 183, 50, 14}, kButtonStyle},
    {IDC_STATUS, Kind::kStatic, u"Static", {7, 7, 149, 8}, 0},
    {IDC_SERVICES, Kind::kListView, u"", {7, 40, 302, 140}, kListStyle},
    {kNoId, Kind::kStatic, u"Available Services", {7, 29, 83, 8}, 0},
    {IDC_PAIR, Kind::kPushButton, u"...", {259, 7, 50, 14}, kButtonStyle},
    {IDC_REFRESH, Kind::kPushButton, u"Refresh", {259, 23, 50, 14}, kButtonStyle},
    {IDC_PIN, Kind::kStatic, u"", {213, 7, 41, 13}, kSsCenter},
    {kNoId, Kind::kStatic, u"PIN code", {179, 8, 30, 8}, 0},
};

// Connectable precedes Visible in tab order although it is drawn below it. The radio name's box
// ends at unit 94, and the desktop helper can widen it by up to 215 units, to the margin at 309.
constexpr ControlTemplate kObexProps[] = {
    {kIdOk, Kind::kDefPushButton, u"OK", {205, 162, 50, 14}, kButtonStyle},
    {kIdCancel, Kind::kPushButton, u"Cancel", {259, 162, 50, 14}, kButtonStyle},
    {kNoId, Kind::kStatic, u"BT API", {7, 7, 39, 8}, 0},
    {IDC_API, Kind::kStatic, u"", {55, 7, 59, 8}, 0},
    {kNoId, Kind::kStatic, u"BT Name", {7, 18, 39, 8}, 0},
    {IDC_RADIO_NAME, Kind::kStatic, u"", {55, 18, 39, 8}, 0},
    {kNoId, Kind::kStatic, u"BT Address", {7, 30, 39, 8}, 0},
    {IDC_RADIO_ADDRESS, Kind::kStatic, u"", {55, 30, 130, 8}, 0},
    {IDC_CONNECTABLE, Kind::kCheckBox, u"Connectable", {7, 64, 56, 10}, kCheckStyle},
    {IDC_VISIBLE, Kind::kCheckBox, u"Visible", {7, 50, 56, 10}, kCheckStyle},
    {kNoId, Kind::kFrame, u"", {7, 43, 302, 1}, kSsBlackFrame},
    {kNoId, Kind::kFrame, u"", {7, 153, 302, 1}, kSsBlackFrame},
    {IDC_KIT_LINE, Kind::kStatic, u"WCL Version", {7, 168, 179, 8}, 0},
    {kNoId, Kind::kStatic, u"Tidewell contributors, 2025", {7, 158, 172, 8}, 0},
    {kNoId, Kind::kStatic, u"Discovery Timeout", {7, 78, 63, 8}, 0},
    {IDC_TIMEOUT, Kind::kEdit, u"", {72, 75, 40, 14}, kEditStyle},
};

// The desktop helper compares this exact name to choose its substitute faces; another name would
// get only itself and the sans serif.
constexpr char16_t kFont[] = u"MS Shell Dlg";

}  // namespace

const DialogTemplate& AddDeviceTemplate() {
  static const DialogTemplate t{IDD_ADD_DEVICE, u"Add Device", 316, 145, kFont, 8, kModalDialogStyle, kAddDevice};
  return t;
}

const DialogTemplate& PhonePropsTemplate() {
  // The caption is a placeholder: OnInitDialog puts the device's name in the title.
  static const DialogTemplate t{IDD_PHONE_PROPS, u"Properties", 316, 204, kFont, 8, kModalDialogStyle, kPhoneProps};
  return t;
}

const DialogTemplate& ObexPropsTemplate() {
  static const DialogTemplate t{IDD_OBEX_PROPS, u"Bluetooth Properties", 316, 183, kFont, 8, kModalDialogStyle,
                                kObexProps};
  return t;
}

}  // namespace dlg
