// The Linux desktop's surface: each modal dialog is shown by the helper
// program tidewell-dialogs beside the module, a process of its own, so that
// no GUI toolkit loads into the host (which may run another one). The dialog
// logic, its timers and its data exchange stay here; the helper only shows
// the template and reports the user's input (desktop_protocol.h).
//
// Whatever goes wrong with the helper (no display, no helper, a helper that
// dies, answers garbage or falls silent) ends the dialog with -1 and a line
// on standard error; the calling thread is never left waiting for it.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/surface.h"

namespace tw::ui {

class HelperSession;

class DesktopSurface final : public Surface {
 public:
  struct Options {
    // The helper's command line, to which "--fd 3" is added; empty for
    // tidewell-dialogs beside the module.
    std::vector<std::string> command;
    // How long the helper may take over a request that needs no user.
    unsigned reply_ms = 10000;
  };
  explicit DesktopSurface(Options options);
  ~DesktopSurface() override;

  // A display to show windows on: DISPLAY or WAYLAND_DISPLAY is set.
  static bool HaveDisplay();
  // tidewell-dialogs in the module's folder.
  static std::string HelperBesideModule();

  // Message boxes and the beep through the helper: the open dialog's, or one
  // started for the box alone. A box no helper could show goes to standard
  // error, so it is never lost.
  MessageBoxHook BoxHook();

  int RunModal(CDialog& dialog) override;
  void EndDialog(int result) override;
  void SetTitle(const String& text) override;
  String GetText(int id) const override;
  void SetText(int id, const String& text) override;
  int GetCheck(int id) const override;
  void SetCheck(int id, int state) override;
  void Enable(int id, bool on) override;
  void Repaint(int id) override;
  void SetTimer(int timer, unsigned period_ms) override;
  void KillTimer(int timer) override;
  void WaitCursor(bool on) override;
  void ListAddExStyle(int id, unsigned bits) override;
  void ListInsertColumn(int id, int column, const String& heading, int width) override;
  int ListInsertRow(int id, int row, const String& text) override;
  bool ListSetCell(int id, int row, int column, const String& text) override;
  String ListGetCell(int id, int row, int column) const override;
  int ListRowCount(int id) const override;
  int ListFirstSelected(int id) const override;
  void ListDeleteAll(int id) override;
  void ListSetColumnWidth(int id, int column, int width) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    unsigned period_ms;
    Clock::time_point due;
  };

  std::vector<std::string> Command() const;
  // Starts a helper and greets it; null when it cannot be had, the user
  // told why (`what` names the window that needed it).
  std::unique_ptr<HelperSession> StartHelper(const String& what, bool for_box) const;
  bool Build(const DialogTemplate& t);
  void Loop();
  void FireDueTimers();
  // A request that needs an answer; the answer's fields, or nothing once the
  // helper is gone.
  std::vector<std::string> Ask(std::vector<std::string> request) const;
  void Tell(std::vector<std::string> request);
  int AskNumber(std::vector<std::string> request, int otherwise) const;
  int ShowBox(const String& text, const String& caption, unsigned flags);
  // Called on the thread of this surface's open dialog.
  bool OnDialogThread() const;

  Options options_;
  std::unique_ptr<HelperSession> session_;
  CDialog* dialog_ = nullptr;
  bool open_ = false;
  int result_ = 0;
  std::map<int, Timer> timers_;
  int wait_depth_ = 0;
};

// The build's default surface on Linux.
Surface& DesktopDefault();

}  // namespace tw::ui
