// The surface tests run dialogs on: no window, the controls' state kept in
// memory, and a script of steps that clicks, double-clicks rows, types,
// selects and fires timers while the dialog is open. Every control, message
// box, beep, wait cursor and immediate repaint can be read back.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/surface.h"

namespace tw::ui {

class HeadlessSurface final : public Surface {
 public:
  using Step = std::function<void(HeadlessSurface&)>;
  struct Box {
    String text;
    String caption;
    unsigned flags;
  };
  struct Column {
    String heading;
    int width;
  };

  // Makes itself the current surface and takes the message boxes and the
  // beep over, until it goes.
  HeadlessSurface();
  ~HeadlessSurface() override;

  // The steps run against the next dialog opened, after its OnInitDialog; a
  // dialog still open when its steps are done ends with cancel, and
  // ScriptRanOut() tells.
  void Script(std::vector<Step> steps) { scripts_.push_back(std::move(steps)); }
  bool ScriptRanOut() const { return ran_out_; }
  // Dialogs opened so far and the result of the last one.
  int Runs() const { return runs_; }
  int Result() const { return result_; }

  // What the user does. False when the control is missing or disabled, the
  // timer is not set, or the dialog has ended.
  bool Click(int id);
  bool DoubleClick(int id, int row);
  bool Type(int id, const String& text);
  bool Select(int id, std::set<int> rows);
  // A command with no control behind it: Enter (kIdOk) or Esc (kIdCancel).
  bool Key(int command);

  bool Fire(int timer);
  bool TimerSet(int timer) const { return timers_.count(timer) != 0; }
  unsigned TimerPeriod(int timer) const;

  // What the user sees.
  bool Has(int id) const { return controls_.count(id) != 0; }
  String Text(int id) const { return GetText(id); }
  int Checked(int id) const { return GetCheck(id); }
  bool Enabled(int id) const;
  std::vector<std::vector<String>> Rows(int id) const;
  std::vector<Column> Columns(int id) const;
  unsigned ExStyle(int id) const;
  String Title() const { return title_; }
  bool Open() const { return open_; }
  bool Waiting() const { return wait_depth_ > 0; }
  const std::vector<Box>& Boxes() const { return boxes_; }
  int Beeps() const { return beeps_; }
  // Events in order: "repaint <id>: <text or rows>", "wait on", "wait off",
  // "beep", "box: <text>", "timer <id> set", "timer <id> killed".
  const std::vector<std::string>& Log() const { return log_; }
  void ForgetLog() { log_.clear(); }

  int RunModal(CDialog& dialog) override;
  void EndDialog(int result) override;
  void SetTitle(const String& text) override { title_ = text; }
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
  struct Control {
    Kind kind = Kind::kStatic;
    String text;
    int check = 0;
    bool enabled = true;
    unsigned ex_style = 0;
    std::vector<Column> columns;
    std::vector<std::vector<String>> rows;
    std::set<int> selected;
  };
  Control* Find(int id);
  const Control* Find(int id) const;
  Control* List(int id);
  const Control* List(int id) const;
  bool Live(int id) const;

  Surface* previous_ = nullptr;
  std::deque<std::vector<Step>> scripts_;
  CDialog* dialog_ = nullptr;
  bool open_ = false;
  bool ran_out_ = false;
  int runs_ = 0;
  int result_ = 0;
  String title_;
  std::map<int, Control> controls_;
  std::map<int, unsigned> timers_;
  int wait_depth_ = 0;
  std::vector<Box> boxes_;
  int beeps_ = 0;
  std::vector<std::string> log_;
};

}  // namespace tw::ui
