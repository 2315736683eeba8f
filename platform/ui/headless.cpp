/*
 * Runs a dialog without a window, on an in-memory record of its controls. RunModal fills the
 * record from the template, lets OnInitDialog run and then plays the next queued script. A step
 * acts as the user through calls such as Click or Fire; these enter the dialog, whose handlers
 * come back through the Surface methods to the same record. It all happens on the calling thread
 * with no message loop, so a timer fires only when a step fires it. The controls stay readable
 * after the run, until the next one starts.
 */
#include "platform/ui/headless.h"

#include <algorithm>

#include "platform/message_box.h"

namespace tw::ui {

namespace {
// A rough average character width, for the automatic column widths.
constexpr int kCharWidth = 6;
constexpr int kCellMargin = 12;
}  // namespace

HeadlessSurface::HeadlessSurface() {
  // Surfaces have to go in the reverse order of their making, since each puts back the one it
  // displaced.
  previous_ = SetSurface(this);
  SetMessageBoxHook({[this](HWND, const String& text, const String& caption, unsigned flags) {
                       boxes_.push_back({text, caption, flags});
                       log_.push_back("box: " + ToUtf8(text));
                       // Boxes are answered kIdOk at once, whatever buttons their flags ask for.
                       return kIdOk;
                     },
                     [this] {
                       ++beeps_;
                       log_.push_back("beep");
                     }});
}

HeadlessSurface::~HeadlessSurface() {
  // The hook's lambdas hold `this`, so they must be gone before the object is.
  SetMessageBoxHook({});
  SetSurface(previous_);
}

int HeadlessSurface::RunModal(CDialog& dialog) {
  ++runs_;
  dialog_ = &dialog;
  // Open before OnInitDialog runs, so that it may already end the dialog; the steps are then
  // skipped.
  open_ = true;
  ran_out_ = false;
  result_ = 0;
  controls_.clear();
  timers_.clear();
  title_ = dialog.Template().caption;
  for (const auto& t : dialog.Template().controls) {
    // Labels and rules share kNoId and would overwrite each other in the map.
    if (t.id == kNoId) continue;
    Control c;
    c.kind = t.kind;
    c.text = t.text ? t.text : u"";
    controls_[t.id] = std::move(c);
  }
  std::vector<Step> steps;
  if (!scripts_.empty()) {
    // The script is used up by this dialog even if some of its steps never run.
    steps = std::move(scripts_.front());
    scripts_.pop_front();
  }
  dialog.OnInitDialog();
  for (auto& step : steps) {
    if (!open_) break;
    step(*this);
  }
  // Ends the run on the surface directly, so the dialog's own OnCancel or cancel handler is not
  // called.
  if (open_) {
    ran_out_ = true;
    EndDialog(kIdCancel);
  }
  // Timers still set at the end vanish without a "killed" line in the log.
  timers_.clear();
  dialog_ = nullptr;
  return result_;
}

void HeadlessSurface::EndDialog(int result) {
  // The first result stands: a second EndDialog in the same run changes nothing.
  if (!open_) return;
  open_ = false;
  result_ = result;
}

HeadlessSurface::Control* HeadlessSurface::Find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}
const HeadlessSurface::Control* HeadlessSurface::Find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}
// Null for a control of another kind as well as a missing one, which makes list calls on it do
// nothing.
HeadlessSurface::Control* HeadlessSurface::List(int id) {
  Control* c = Find(id);
  return c && c->kind == Kind::kListView ? c : nullptr;
}
const HeadlessSurface::Control* HeadlessSurface::List(int id) const {
  const Control* c = Find(id);
  return c && c->kind == Kind::kListView ? c : nullptr;
}
bool HeadlessSurface::Live(int id) const {
  const Control* c = Find(id);
  return open_ && dialog_ && c && c->enabled;
}

bool HeadlessSurface::Click(int id) {
  if (!Live(id)) return false;
  Control* c = Find(id);
  // Toggled before the command goes out, so the handler already reads the new state.
  if (c->kind == Kind::kCheckBox) c->check = c->check ? 0 : 1;
  dialog_->Command(id);
  return true;
}

// Looks at no control, so the command arrives even when the button with that id is disabled.
bool HeadlessSurface::Key(int command) {
  if (!open_ || !dialog_) return false;
  dialog_->Command(command);
  return true;
}

bool HeadlessSurface::DoubleClick(int id, int row) {
  if (!Live(id) || !List(id)) return false;
  const Control* c = List(id);
  // A row outside the list counts as a hit on empty space: with three rows, 0 to 2 pass and 3
  // becomes -1.
  dialog_->ListDoubleClick(id, row >= 0 && row < static_cast<int>(c->rows.size()) ? row : -1);
  return true;
}

bool HeadlessSurface::Type(int id, const String& text) {
  if (!Live(id)) return false;
  Find(id)->text = text;
  return true;
}

bool HeadlessSurface::Select(int id, std::set<int> rows) {
  Control* c = List(id);
  if (!Live(id) || !c) return false;
  // Rows that do not exist are dropped, so a set holding none that do clears the selection.
  std::erase_if(rows, [&](int r) { return r < 0 || r >= static_cast<int>(c->rows.size()); });
  c->selected = std::move(rows);
  return true;
}

// The timer stays set after firing, so a script can fire it repeatedly; its period is recorded but
// not waited for.
bool HeadlessSurface::Fire(int timer) {
  if (!open_ || !dialog_ || !TimerSet(timer)) return false;
  dialog_->Timer(timer);
  return true;
}

unsigned HeadlessSurface::TimerPeriod(int timer) const {
  auto it = timers_.find(timer);
  return it == timers_.end() ? 0 : it->second;
}

bool HeadlessSurface::Enabled(int id) const {
  const Control* c = Find(id);
  return c && c->enabled;
}

std::vector<std::vector<String>> HeadlessSurface::Rows(int id) const {
  const Control* c = List(id);
  return c ? c->rows : std::vector<std::vector<String>>{};
}

std::vector<HeadlessSurface::Column> HeadlessSurface::Columns(int id) const {
  const Control* c = List(id);
  return c ? c->columns : std::vector<Column>{};
}

unsigned HeadlessSurface::ExStyle(int id) const {
  const Control* c = List(id);
  return c ? c->ex_style : 0;
}

String HeadlessSurface::GetText(int id) const {
  const Control* c = Find(id);
  return c ? c->text : String();
}

void HeadlessSurface::SetText(int id, const String& text) {
  if (Control* c = Find(id)) c->text = text;
}

int HeadlessSurface::GetCheck(int id) const {
  const Control* c = Find(id);
  return c ? c->check : 0;
}

void HeadlessSurface::SetCheck(int id, int state) {
  if (Control* c = Find(id)) c->check = state ? 1 : 0;
}

void HeadlessSurface::Enable(int id, bool on) {
  if (Control* c = Find(id)) c->enabled = on;
}

void HeadlessSurface::Repaint(int id) {
  const Control* c = Find(id);
  if (!c) return;
  std::string shown;
  if (c->kind == Kind::kListView) {
    // Only first cells are logged: rows starting "a" and "b" on list 5 give "repaint 5: a | b".
    for (const auto& row : c->rows) {
      if (!shown.empty()) shown += " | ";
      shown += row.empty() ? std::string() : ToUtf8(row[0]);
    }
  } else {
    shown = ToUtf8(c->text);
  }
  log_.push_back("repaint " + std::to_string(id) + ": " + shown);
}

void HeadlessSurface::SetTimer(int timer, unsigned period_ms) {
  timers_[timer] = period_ms;
  log_.push_back("timer " + std::to_string(timer) + " set");
}

void HeadlessSurface::KillTimer(int timer) {
  if (timers_.erase(timer)) log_.push_back("timer " + std::to_string(timer) + " killed");
}

void HeadlessSurface::WaitCursor(bool on) {
  const bool was = wait_depth_ > 0;
  // Wait cursors nest, and only the outermost pair is logged: on, on, off, off gives one "wait on"
  // and one "wait off". The floor of 0 keeps a stray off from cancelling a later on.
  wait_depth_ = std::max(0, wait_depth_ + (on ? 1 : -1));
  if (was != (wait_depth_ > 0)) log_.push_back(wait_depth_ > 0 ? "wait on" : "wait off");
}

void HeadlessSurface::ListAddExStyle(int id, unsigned bits) {
  if (Control* c = List(id)) c->ex_style |= bits;
}

void HeadlessSurface::ListInsertColumn(int id, int column, const String& heading, int width) {
  Control* c = List(id);
  if (!c) return;
  // With two columns, position 9 becomes 2 (append) and -1 becomes 0.
  const auto at = static_cast<std::size_t>(std::clamp(column, 0, static_cast<int>(c->columns.size())));
  c->columns.insert(c->columns.begin() + static_cast<std::ptrdiff_t>(at), Column{heading, width});
  // Existing rows gain an empty cell at the same place, which keeps later cells under their
  // headings.
  for (auto& row : c->rows)
    if (row.size() >= at) row.insert(row.begin() + static_cast<std::ptrdiff_t>(at), String());
}

int HeadlessSurface::ListInsertRow(int id, int row, const String& text) {
  Control* c = List(id);
  if (!c || row < 0) return -1;
  // A row past the end is appended, so callers must use the returned index: asking for 10 in a
  // list of three returns 3.
  const int at = std::min(row, static_cast<int>(c->rows.size()));
  // At least one cell, so the text has a place even before a column exists.
  std::vector<String> cells(std::max<std::size_t>(1, c->columns.size()));
  cells[0] = text;
  c->rows.insert(c->rows.begin() + at, std::move(cells));
  std::set<int> moved;
  // The selection follows its rows: inserting at 1 turns {0, 1, 2} into {0, 2, 3}.
  for (int s : c->selected) moved.insert(s >= at ? s + 1 : s);
  c->selected = std::move(moved);
  return at;
}

bool HeadlessSurface::ListSetCell(int id, int row, int column, const String& text) {
  Control* c = List(id);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size()) || column < 0 ||
      column >= static_cast<int>(std::max<std::size_t>(1, c->columns.size())))
    return false;
  auto& cells = c->rows[static_cast<std::size_t>(row)];
  if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(static_cast<std::size_t>(column) + 1);
  cells[static_cast<std::size_t>(column)] = text;
  return true;
}

String HeadlessSurface::ListGetCell(int id, int row, int column) const {
  const Control* c = List(id);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size()) || column < 0) return {};
  const auto& cells = c->rows[static_cast<std::size_t>(row)];
  return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : String();
}

int HeadlessSurface::ListRowCount(int id) const {
  const Control* c = List(id);
  return c ? static_cast<int>(c->rows.size()) : 0;
}

int HeadlessSurface::ListFirstSelected(int id) const {
  const Control* c = List(id);
  // The set is ordered, so its first element is the topmost selected row.
  return c && !c->selected.empty() ? *c->selected.begin() : -1;
}

void HeadlessSurface::ListDeleteAll(int id) {
  if (Control* c = List(id)) {
    c->rows.clear();
    c->selected.clear();
  }
}

void HeadlessSurface::ListSetColumnWidth(int id, int column, int width) {
  Control* c = List(id);
  if (!c || column < 0 || column >= static_cast<int>(c->columns.size())) return;
  auto& col = c->columns[static_cast<std::size_t>(column)];
  if (width >= 0) {
    col.width = width;
    return;
  }
  // The heading counts only for kAutoSizeUseHeader; other negative widths measure the cells alone.
  // A four-character heading over a longest cell of eight gives 8 * 6 + 12 = 60.
  std::size_t chars = width == kAutoSizeUseHeader ? col.heading.size() : 0;
  for (const auto& row : c->rows)
    if (static_cast<std::size_t>(column) < row.size()) chars = std::max(chars, row[static_cast<std::size_t>(column)].size());
  col.width = static_cast<int>(chars) * kCharWidth + kCellMargin;
}

}  // namespace tw::ui
