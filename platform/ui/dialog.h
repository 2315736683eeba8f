// The modal dialog class the plug-in's dialogs derive from: data exchange
// between members and controls, control wrappers, timers, the message map
// and the modal run, all over the current surface.
#pragma once

#include <functional>
#include <map>

#include "platform/text.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/surface.h"

namespace tw::ui {

// The text the integer exchange reports for an edit that holds no integer.
inline constexpr char16_t kEnterAnInteger[] = u"Enter an integer.";

// Parses what an integer edit holds: optional blanks, an optional sign,
// decimal digits, optional blanks; nothing else, and within 32 bits.
bool ParseInteger(StringView text, int& value);

class CWndControl {
 public:
  void Bind(CDialog& dialog, int id) {
    dialog_ = &dialog;
    id_ = id;
  }
  int GetDlgCtrlID() const { return id_; }
  bool Bound() const { return dialog_ != nullptr; }

 protected:
  Surface& Ui() const;

  CDialog* dialog_ = nullptr;
  int id_ = kNoId;
};

class CListCtrl : public CWndControl {
 public:
  void AddExtendedStyle(unsigned bits);
  void InsertColumn(int column, const String& heading, int width);
  int InsertItem(int row, const String& text);
  bool SetItemText(int row, int column, const String& text);
  String GetItemText(int row, int column) const;
  int GetItemCount() const;
  int GetFirstSelected() const;
  void DeleteAllItems();
  // Widths in pixels, or kAutoSize / kAutoSizeUseHeader.
  void SetColumnWidth(int column, int width);
  void RedrawNow();
};

class CButton : public CWndControl {
 public:
  void SetWindowText(const String& text);
  String GetWindowText() const;
  void EnableWindow(bool on);
};

class CStatic : public CWndControl {
 public:
  void SetWindowText(const String& text);
  String GetWindowText() const;
  void RedrawNow();
};

// One pass of DoDataExchange. After the first failure the rest of the pass
// is skipped, as the system's own exchange stops at the failing control.
class CDataExchange {
 public:
  CDataExchange(CDialog& dialog, bool save) : dialog_(dialog), m_bSaveAndValidate(save) {}

  void Control(int id, CWndControl& control);
  void Text(int id, String& value);
  // A failed read says kEnterAnInteger and leaves `value` as it was.
  void Int(int id, int& value);
  void Check(int id, int& value);
  bool Failed() const { return failed_; }

 private:
  CDialog& dialog_;
  bool failed_ = false;

 public:
  const bool m_bSaveAndValidate;
};

class CDialog {
 public:
  explicit CDialog(const DialogTemplate& t) : template_(t) {}
  virtual ~CDialog() = default;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // The dialog's result (kIdOk, kIdCancel, ...), -1 when it cannot be shown.
  int DoModal();
  const DialogTemplate& Template() const { return template_; }

  // The surface's way in.
  virtual BOOL OnInitDialog();
  void Command(int id);
  // `row` is the activated row, -1 when the double-click hit none.
  void ListDoubleClick(int id, int row);
  void Timer(int timer);

  Surface& Ui() const;

 protected:
  virtual void DoDataExchange(CDataExchange&) {}
  virtual void OnOK();
  virtual void OnCancel();
  // Members to controls (false) or controls to members (true, the default).
  bool UpdateData(bool save = true);
  void EndDialog(int result);
  void SetWindowText(const String& text);
  void SetTimer(int timer, unsigned period_ms);
  void KillTimer(int timer);

  // The message map.
  void OnCommandMessage(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }
  void OnDoubleClickMessage(int id, std::function<void(int row)> handler) { double_clicks_[id] = std::move(handler); }
  void OnTimerMessage(std::function<void(int timer)> handler) { timer_ = std::move(handler); }

 private:
  const DialogTemplate& template_;
  Surface* surface_ = nullptr;
  std::map<int, std::function<void()>> commands_;
  std::map<int, std::function<void(int)>> double_clicks_;
  std::function<void(int)> timer_;
};

// Shows the wait cursor for its lifetime.
class CWaitCursor {
 public:
  explicit CWaitCursor(const CDialog& dialog) : ui_(dialog.Ui()) { ui_.WaitCursor(true); }
  ~CWaitCursor() { ui_.WaitCursor(false); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  Surface& ui_;
};

}  // namespace tw::ui
