// A user at the screen, for the real Windows dialogs: from a thread of its
// own it finds a dialog of the host's thread by caption, reads its controls,
// clicks with posted messages (a sent click that opens a message box would
// block the driver too), types, answers message boxes and saves pictures of
// what it sees. Every wait is bounded; what went wrong is collected as notes
// for the test's thread to report.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace tw::win_dialogs {

class Driver {
 public:
  // Drives the windows of thread `ui_thread`; pictures go to `picture_dir`.
  Driver(DWORD ui_thread, std::string picture_dir) : ui_thread_(ui_thread), picture_dir_(std::move(picture_dir)) {}

  // A visible dialog of the host's thread whose caption starts with
  // `caption`; null (and a note) after `timeout_ms`.
  HWND WaitForDialog(StringView caption, DWORD timeout_ms = 10000);
  // Polls `done` until it holds; false (and a note naming `what`) on time-out.
  bool WaitUntil(const std::string& what, const std::function<bool()>& done, DWORD timeout_ms = 10000);

  String Text(HWND window) const;
  String Text(HWND dialog, int id) const { return Text(GetDlgItem(dialog, id)); }
  bool Checked(HWND dialog, int id) const;
  bool Enabled(HWND dialog, int id) const { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
  std::vector<std::vector<String>> Rows(HWND list) const;
  std::vector<String> Headings(HWND list) const;

  void Click(HWND dialog, int id);
  void Type(HWND dialog, int id, const String& text);
  // A key pressed while control `id` has the focus (VK_RETURN, VK_ESCAPE).
  void Key(HWND dialog, int id, UINT key);
  void Select(HWND list, int row);
  // A double-click at a row's middle, or below the last row for -1.
  void DoubleClick(HWND list, int row);

  // The message box the host's thread shows now: its text, answered with OK
  // after a picture of it named `picture` (none when empty). Empty (and a
  // note) when none came.
  String AnswerBox(const std::string& picture = "", DWORD timeout_ms = 10000);

  // Saves a picture of `window` as `name`.bmp; false (and a note) when it fails.
  bool Picture(HWND window, const std::string& name);

  // Ends whatever dialog or box of the host's thread is still open, so the
  // host's call returns even after a failed step.
  void CloseAll();

  void Note(const std::string& text) { notes.push_back(text); }
  std::vector<std::string> notes;

 private:
  DWORD ui_thread_;
  std::string picture_dir_;
};

// Writes what `window` shows into a 32-bit bitmap file. Usable from any
// thread of the process, also from inside the window's own thread.
bool SaveWindowPicture(HWND window, const String& path);

}  // namespace tw::win_dialogs
