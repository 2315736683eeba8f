// Dialog templates as data: one table per dialog, from which every surface
// builds its window (and from which the Windows resources can be written).
// Style bits carry the system's own values so a table maps onto a resource
// script one to one.
#pragma once

#include <span>

#include "platform/command_ids.h"
#include "platform/text.h"

namespace tw::ui {

enum class Kind { kPushButton, kDefPushButton, kStatic, kFrame, kListView, kEdit, kCheckBox };

// Positions and sizes in dialog units.
struct Rect {
  int x, y, width, height;
};

struct ControlTemplate {
  int id;  // kNoId for labels and rules
  Kind kind;
  const char16_t* text;
  Rect rect;
  unsigned style;  // beyond what the kind implies (WS_CHILD | WS_VISIBLE)
};

struct DialogTemplate {
  int id;
  const char16_t* caption;
  int width, height;
  const char16_t* font;
  int point_size;
  unsigned style;
  std::span<const ControlTemplate> controls;

  const ControlTemplate* Find(int control_id) const {
    for (const auto& c : controls)
      if (c.id == control_id && c.id != -1) return &c;
    return nullptr;
  }
};

inline constexpr int kNoId = -1;
using tw::kIdCancel;
using tw::kIdOk;

// Window and control styles (the system's values).
inline constexpr unsigned kWsPopup = 0x80000000u;
inline constexpr unsigned kWsCaption = 0x00C00000u;
inline constexpr unsigned kWsSysMenu = 0x00080000u;
inline constexpr unsigned kWsBorder = 0x00800000u;
inline constexpr unsigned kWsTabStop = 0x00010000u;
inline constexpr unsigned kDsModalFrame = 0x80u;
inline constexpr unsigned kDsSetFont = 0x40u;
inline constexpr unsigned kModalDialogStyle = kDsModalFrame | kDsSetFont | kWsPopup | kWsCaption | kWsSysMenu;
inline constexpr unsigned kLvsReport = 0x0001u;
inline constexpr unsigned kLvsSingleSel = 0x0004u;
inline constexpr unsigned kLvsAlignLeft = 0x0800u;
inline constexpr unsigned kEsAutoHScroll = 0x0080u;
inline constexpr unsigned kSsCenter = 0x0001u;
inline constexpr unsigned kSsBlackFrame = 0x0007u;
inline constexpr unsigned kBsAutoCheckBox = 0x0003u;
// List view extended style.
inline constexpr unsigned kLvsExFullRowSelect = 0x0020u;

}  // namespace tw::ui
