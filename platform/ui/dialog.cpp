/*
 * Forwards what a dialog does to the surface it runs on, and turns that surface's events into
 * calls of the registered handlers. DoModal picks the current surface and keeps it for the whole
 * run; control wrappers reach it through the dialog they were bound to. One DoDataExchange body
 * serves both directions, the flag in CDataExchange deciding which way a value moves. Outside a
 * run, Ui() yields a fallback surface that shows no dialog and answers with neutral values.
 */
#include "platform/ui/dialog.h"

#include <atomic>
#include <climits>

#include "platform/message_box.h"

namespace tw::ui {

namespace {
constexpr unsigned kMbIconExclamation = 0x0030;

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

// Writes `value` only on success, so a caller's default survives a bad text.
bool ParseInteger(StringView text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::size_t digits = i;
  long long v = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    v = v * 10 + (text[i++] - u'0');
    // The bound is one past INT_MAX because the sign is applied later: 2147483648 must get through
    // for -2147483648 to parse. Stopping here also keeps a long run of digits from overflowing v.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (i == digits) return false;
  while (i < text.size() && Blank(text[i])) ++i;
  if (i != text.size()) return false;
  if (negative) v = -v;
  // Turns away a positive 2147483648, which the loop let pass.
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// The wrapper must be bound first; dialog_ is null until then.
Surface& CWndControl::Ui() const { return dialog_->Ui(); }

void CListCtrl::AddExtendedStyle(unsigned bits) { Ui().ListAddExStyle(id_, bits); }
void CListCtrl::InsertColumn(int column, const String& heading, int width) {
  Ui().ListInsertColumn(id_, column, heading, width);
}
int CListCtrl::InsertItem(int row, const String& text) { return Ui().ListInsertRow(id_, row, text); }
bool CListCtrl::SetItemText(int row, int column, const String& text) {
  return Ui().ListSetCell(id_, row, column, text);
}
String CListCtrl::GetItemText(int row, int column) const { return Ui().ListGetCell(id_, row, column); }
int CListCtrl::GetItemCount() const { return Ui().ListRowCount(id_); }
int CListCtrl::GetFirstSelected() const { return Ui().ListFirstSelected(id_); }
void CListCtrl::DeleteAllItems() { Ui().ListDeleteAll(id_); }
void CListCtrl::SetColumnWidth(int column, int width) { Ui().ListSetColumnWidth(id_, column, width); }
void CListCtrl::RedrawNow() { Ui().Repaint(id_); }

void CButton::SetWindowText(const String& text) { Ui().SetText(id_, text); }
String CButton::GetWindowText() const { return Ui().GetText(id_); }
void CButton::EnableWindow(bool on) { Ui().Enable(id_, on); }

void CStatic::SetWindowText(const String& text) { Ui().SetText(id_, text); }
String CStatic::GetWindowText() const { return Ui().GetText(id_); }
void CStatic::RedrawNow() { Ui().Repaint(id_); }

// Binds in either direction, so the first pass that reaches it makes the wrapper usable.
void CDataExchange::Control(int id, CWndControl& control) {
  if (!failed_) control.Bind(dialog_, id);
}

void CDataExchange::Text(int id, String& value) {
  if (failed_) return;
  if (m_bSaveAndValidate)
    value = dialog_.Ui().GetText(id);
  else
    dialog_.Ui().SetText(id, value);
}

void CDataExchange::Int(int id, int& value) {
  if (failed_) return;
  if (!m_bSaveAndValidate) {
    dialog_.Ui().SetText(id, Format(u"%d", value));
    return;
  }
  int parsed = 0;
  if (ParseInteger(dialog_.Ui().GetText(id), parsed)) {
    value = parsed;
    return;
  }
  ShowMessageBox(nullptr, kEnterAnInteger, u"Tidewell", kMbOk | kMbIconExclamation);
  // Turns the remaining exchanges of this pass into no-ops, so one bad edit brings one message.
  // Members read before it keep their new values.
  failed_ = true;
}

void CDataExchange::Check(int id, int& value) {
  if (failed_) return;
  if (m_bSaveAndValidate)
    value = dialog_.Ui().GetCheck(id);
  else
    dialog_.Ui().SetCheck(id, value);
}

Surface& CDialog::Ui() const { return surface_ ? *surface_ : UnavailableSurface(); }

int CDialog::DoModal() {
  // Set before RunModal, since OnInitDialog already reaches the controls through Ui().
  surface_ = &CurrentSurface();
  const int result = surface_->RunModal(*this);
  // From here on the controls read as empty, so whatever the caller needs must have been copied
  // into members before the dialog ended.
  surface_ = nullptr;
  return result;
}

// The first exchange, which also binds the wrappers named in DoDataExchange; an override has to
// run it before using them.
BOOL CDialog::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

bool CDialog::UpdateData(bool save) {
  CDataExchange dx(*this, save);
  DoDataExchange(dx);
  return !dx.Failed();
}

void CDialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

void CDialog::OnCancel() { EndDialog(kIdCancel); }

void CDialog::Command(int id) {
  // A registered handler replaces the default for its id, kIdOk and kIdCancel included; such a
  // handler has to end the dialog itself.
  if (auto it = commands_.find(id); it != commands_.end()) return it->second();
  if (id == kIdOk) return OnOK();
  if (id == kIdCancel) return OnCancel();
}

void CDialog::ListDoubleClick(int id, int row) {
  if (auto it = double_clicks_.find(id); it != double_clicks_.end()) it->second(row);
}

void CDialog::Timer(int timer) {
  if (timer_) timer_(timer);
}

void CDialog::EndDialog(int result) { Ui().EndDialog(result); }
void CDialog::SetWindowText(const String& text) { Ui().SetTitle(text); }
void CDialog::SetTimer(int timer, unsigned period_ms) { Ui().SetTimer(timer, period_ms); }
void CDialog::KillTimer(int timer) { Ui().KillTimer(timer); }

namespace {

class Unavailable final : public Surface {
 public:
  int RunModal(CDialog& dialog) override {
    ShowMessageBox(nullptr,
                   Format(u"The dialog \"%s\" cannot be shown: no surface can show dialogs here.",
                          dialog.Template().caption),
                   u"Tidewell", kMbOk | kMbIconError);
    return -1;
  }
  void EndDialog(int) override {}
  void SetTitle(const String&) override {}
  String GetText(int) const override { return {}; }
  void SetText(int, const String&) override {}
  int GetCheck(int) const override { return 0; }
  void SetCheck(int, int) override {}
  void Enable(int, bool) override {}
  void Repaint(int) override {}
  void SetTimer(int, unsigned) override {}
  void KillTimer(int) override {}
  void WaitCursor(bool) override {}
  void ListAddExStyle(int, unsigned) override {}
  void ListInsertColumn(int, int, const String&, int) override {}
  int ListInsertRow(int, int, const String&) override { return -1; }
  bool ListSetCell(int, int, int, const String&) override { return false; }
  String ListGetCell(int, int, int) const override { return {}; }
  int ListRowCount(int) const override { return 0; }
  int ListFirstSelected(int) const override { return -1; }
  void ListDeleteAll(int) override {}
  void ListSetColumnWidth(int, int, int) override {}
};

std::atomic<Surface*> g_surface{nullptr};

}  // namespace

// Allocated once and never deleted, so the reference stays valid even while static objects are
// destroyed at exit.
Surface& UnavailableSurface() {
  static Unavailable* s = new Unavailable;
  return *s;
}

// Hands back the displaced surface for the caller to restore; null selects SystemSurface().
Surface* SetSurface(Surface* surface) { return g_surface.exchange(surface); }

Surface& CurrentSurface() {
  Surface* s = g_surface.load();
  return s ? *s : SystemSurface();
}

}  // namespace tw::ui
