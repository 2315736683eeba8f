// What a dialog needs from the system that shows it. A surface turns a
// template into a window, runs it modally and dispatches its events back to
// the dialog; the dialog logic never sees which surface it runs on.
#pragma once

#include "platform/text.h"
#include "platform/ui/dialog_template.h"

namespace tw::ui {

class CDialog;

// Column widths the surface computes itself.
inline constexpr int kAutoSize = -1;
inline constexpr int kAutoSizeUseHeader = -2;

class Surface {
 public:
  virtual ~Surface() = default;

  // Builds the dialog's controls from its template, calls OnInitDialog and
  // dispatches events until the dialog ends. The dialog's result, or -1 when
  // the dialog cannot be shown (the user has been told why).
  virtual int RunModal(CDialog& dialog) = 0;
  virtual void EndDialog(int result) = 0;

  virtual void SetTitle(const String& text) = 0;
  virtual String GetText(int id) const = 0;
  virtual void SetText(int id, const String& text) = 0;
  virtual int GetCheck(int id) const = 0;
  virtual void SetCheck(int id, int state) = 0;
  virtual void Enable(int id, bool on) = 0;
  // Draws the control now, before the caller blocks the thread.
  virtual void Repaint(int id) = 0;
  virtual void SetTimer(int timer, unsigned period_ms) = 0;
  virtual void KillTimer(int timer) = 0;
  // Nested: the wait cursor shows while any holder is in.
  virtual void WaitCursor(bool on) = 0;

  virtual void ListAddExStyle(int id, unsigned bits) = 0;
  virtual void ListInsertColumn(int id, int column, const String& heading, int width) = 0;
  // The index the row got (at most the row count), -1 when it failed.
  virtual int ListInsertRow(int id, int row, const String& text) = 0;
  virtual bool ListSetCell(int id, int row, int column, const String& text) = 0;
  virtual String ListGetCell(int id, int row, int column) const = 0;
  virtual int ListRowCount(int id) const = 0;
  // The lowest selected row, -1 when none is.
  virtual int ListFirstSelected(int id) const = 0;
  virtual void ListDeleteAll(int id) = 0;
  virtual void ListSetColumnWidth(int id, int column, int width) = 0;
};

// The surface dialogs run on from now on; null goes back to the system's
// own (SystemSurface). Returns the one it replaces.
Surface* SetSurface(Surface* surface);
Surface& CurrentSurface();

// The system's own surface: the Win32 one on Windows, the desktop helper's
// on Linux. Each system defines it in its own file, picked by the build, so
// this layer's core names no concrete surface.
Surface& SystemSurface();

// A surface on which every dialog answers that it cannot be shown, with a
// message box saying so.
Surface& UnavailableSurface();

}  // namespace tw::ui
