#include "platform/ui/win32_surface.h"

#ifdef _WIN32

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>

#include "platform/message_thread.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/ui/dialog.h"

namespace tw::ui {

namespace {

// A post to our own queue of a thread that has a dialog open arrives as this
// message, so the modal loop runs the post instead of keeping it waiting
// until the dialog ends.
constexpr UINT kRunQueuedWork = WM_APP + 0x3A1;
// And as a backstop, in case a wake-up is lost while the system's queue is
// full: a slow timer with an id no dialog uses.
constexpr UINT_PTR kQueueTimer = 0x7A11;
constexpr UINT kQueueTimerMs = 250;

class Win32 final : public Surface {
 public:
  int RunModal(CDialog& dialog) override;
  void EndDialog(int result) override {
    if (run_ && run_->hwnd) ::EndDialog(run_->hwnd, result);
  }

  void SetTitle(const String& text) override {
    if (run_) SetWindowTextW(run_->hwnd, AsW(text));
  }
  String GetText(int id) const override {
    HWND h = Item(id);
    if (!h) return {};
    const int length = GetWindowTextLengthW(h);
    if (length <= 0) return {};
    std::vector<WCHAR> buf(static_cast<std::size_t>(length) + 1);
    const int got = GetWindowTextW(h, buf.data(), length + 1);
    return FromW(buf.data(), static_cast<std::size_t>(got > 0 ? got : 0));
  }
  void SetText(int id, const String& text) override {
    if (HWND h = Item(id)) SetWindowTextW(h, AsW(text));
  }
  int GetCheck(int id) const override {
    HWND h = Item(id);
    return h && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  }
  void SetCheck(int id, int state) override {
    if (HWND h = Item(id)) SendMessageW(h, BM_SETCHECK, state ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  void Enable(int id, bool on) override {
    if (HWND h = Item(id)) EnableWindow(h, on ? TRUE : FALSE);
  }
  void Repaint(int id) override {
    // The caller blocks the thread next: paint now, not when the loop runs.
    if (HWND h = Item(id)) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  void SetTimer(int timer, unsigned period_ms) override {
    if (run_) ::SetTimer(run_->hwnd, static_cast<UINT_PTR>(timer), period_ms, nullptr);
  }
  void KillTimer(int timer) override {
    if (run_) ::KillTimer(run_->hwnd, static_cast<UINT_PTR>(timer));
  }
  void WaitCursor(bool on) override;

  void ListAddExStyle(int id, unsigned bits) override {
    if (HWND h = Item(id)) SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, bits, bits);
  }
  void ListInsertColumn(int id, int column, const String& heading, int width) override {
    HWND h = Item(id);
    if (!h) return;
    String text = heading;
    LVCOLUMNW c{};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    c.fmt = LVCFMT_LEFT;
    c.cx = width;
    c.pszText = AsW(text.data());
    c.iSubItem = column;
    SendMessageW(h, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
  }
  int ListInsertRow(int id, int row, const String& text) override {
    HWND h = Item(id);
    if (!h || row < 0) return -1;
    String copy = text;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = AsW(copy.data());
    return static_cast<int>(SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  bool ListSetCell(int id, int row, int column, const String& text) override {
    HWND h = Item(id);
    if (!h || row < 0 || column < 0) return false;
    String copy = text;
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = AsW(copy.data());
    return SendMessageW(h, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
  }
  String ListGetCell(int id, int row, int column) const override;
  int ListRowCount(int id) const override {
    HWND h = Item(id);
    return h ? static_cast<int>(SendMessageW(h, LVM_GETITEMCOUNT, 0, 0)) : 0;
  }
  int ListFirstSelected(int id) const override {
    HWND h = Item(id);
    return h ? static_cast<int>(SendMessageW(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) : -1;
  }
  void ListDeleteAll(int id) override {
    if (HWND h = Item(id)) SendMessageW(h, LVM_DELETEALLITEMS, 0, 0);
  }
  void ListSetColumnWidth(int id, int column, int width) override {
    // kAutoSize and kAutoSizeUseHeader are the system's LVSCW_ values.
    if (HWND h = Item(id)) SendMessageW(h, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
  }

 private:
  struct Run {
    CDialog* dialog = nullptr;
    HWND hwnd = nullptr;
    int wait_depth = 0;
    HCURSOR cursor_before = nullptr;
    bool pumps_queue = false;
    std::function<void()> outer_wakeup;
  };

  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
  INT_PTR Handle(Run& run, UINT msg, WPARAM w, LPARAM l);
  HWND Item(int id) const { return run_ && run_->hwnd ? GetDlgItem(run_->hwnd, id) : nullptr; }

  // The dialog open now; a dialog opened from another one's handler stacks
  // on it and gives it back when it ends.
  Run* run_ = nullptr;
};

void Win32::WaitCursor(bool on) {
  if (!run_) return;
  if (on) {
    if (run_->wait_depth++ == 0) run_->cursor_before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    return;
  }
  if (run_->wait_depth == 0) return;
  if (--run_->wait_depth == 0) SetCursor(run_->cursor_before ? run_->cursor_before : LoadCursorW(nullptr, IDC_ARROW));
}

String Win32::ListGetCell(int id, int row, int column) const {
  HWND h = Item(id);
  if (!h || row < 0 || column < 0) return {};
  // The list answers with the length it copied; a full buffer may mean more.
  for (std::size_t size = 256; size <= (1u << 20); size *= 4) {
    std::vector<WCHAR> buf(size);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buf.data();
    item.cchTextMax = static_cast<int>(size);
    const auto got = static_cast<std::size_t>(
        SendMessageW(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    if (got + 1 < size) return FromW(buf.data(), got);
  }
  return {};
}

int Win32::RunModal(CDialog& dialog) {
  static const bool controls_ready = [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)controls_ready;

  Run run;
  run.dialog = &dialog;
  Run* outer = run_;
  const INT_PTR r = DialogBoxParamW(reinterpret_cast<HINSTANCE>(ThisModule()),
                                    MAKEINTRESOURCEW(dialog.Template().id), nullptr, &Win32::Proc,
                                    reinterpret_cast<LPARAM>(&run));
  run_ = outer;
  if (r == -1 || (r == 0 && !run.hwnd)) {
    const DWORD error = GetLastError();
    ShowMessageBox(nullptr,
                   Format(u"The dialog \"%s\" could not be opened (system error %u).", dialog.Template().caption,
                          static_cast<unsigned>(error)),
                   u"Tidewell", kMbOk | kMbIconError);
    return -1;
  }
  return static_cast<int>(r);
}

INT_PTR CALLBACK Win32::Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto& self = static_cast<Win32&>(Win32Surface());
  Run* run = reinterpret_cast<Run*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  Run* outer = self.run_;
  if (msg == WM_INITDIALOG) {
    run = reinterpret_cast<Run*>(l);
    run->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(run));
    // From now until DialogBoxParamW returns, this is the dialog open.
    outer = run;
  }
  if (!run) return FALSE;
  // A message for a dialog further down the stack (a repaint while another
  // one is open) works on that dialog's controls.
  self.run_ = run;
  INT_PTR answer = FALSE;
  // No exception may unwind through the system's dialog manager.
  try {
    answer = self.Handle(*run, msg, w, l);
  } catch (...) {
  }
  self.run_ = outer;
  return answer;
}

INT_PTR Win32::Handle(Run& run, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_INITDIALOG: {
      if (CurrentMessageThreadId() != 0) {
        HWND hwnd = run.hwnd;
        run.outer_wakeup = MessageThread::SetPostWakeup([hwnd] { PostMessageW(hwnd, kRunQueuedWork, 0, 0); });
        ::SetTimer(hwnd, kQueueTimer, kQueueTimerMs, nullptr);
        run.pumps_queue = true;
        MessageThread::DispatchPending();
      }
      return run.dialog->OnInitDialog();
    }
    case WM_COMMAND: {
      // Clicks, Enter and Esc; notifications such as an edit's changes are not commands.
      const int code = HIWORD(w);
      if (code == BN_CLICKED || code == 1) run.dialog->Command(LOWORD(w));
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      if (header && header->code == static_cast<UINT>(NM_DBLCLK)) {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(l);
        run.dialog->ListDoubleClick(static_cast<int>(header->idFrom), activate->iItem);
        SetWindowLongPtrW(run.hwnd, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_TIMER:
      if (w == kQueueTimer) {
        if (run.pumps_queue) MessageThread::DispatchPending();
      } else {
        run.dialog->Timer(static_cast<int>(w));
      }
      return TRUE;
    case kRunQueuedWork:
      if (run.pumps_queue) MessageThread::DispatchPending();
      return TRUE;
    case WM_SETCURSOR:
      if (run.wait_depth > 0) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        SetWindowLongPtrW(run.hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (run.pumps_queue) {
        MessageThread::SetPostWakeup(std::move(run.outer_wakeup));
        run.pumps_queue = false;
      }
      // The dialog's timers go with its window.
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

Surface& Win32Surface() {
  static Win32* s = new Win32;
  return *s;
}

}  // namespace tw::ui

#endif
