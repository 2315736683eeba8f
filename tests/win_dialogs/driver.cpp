/*
 * Finds the dialogs of one thread by enumerating its visible top-level windows, then reads their
 * controls with sends that give up after a bound. Text and selection are set the same way, while
 * clicks, keys and answers to boxes are posted, so the caller goes on before they are handled.
 * Waits poll until a deadline and end in a note and an empty result. The picture code at the end
 * needs no Driver: it copies a window's pixels into memory and writes them out.
 */
#include "tests/win_dialogs/driver.h"

#include <commctrl.h>

#include <cstddef>
#include <cstdio>
#include <vector>

namespace tw::win_dialogs {

namespace {

constexpr UINT kSendBoundMs = 5000;
constexpr DWORD kPollMs = 20;

// A time-out gives 0, the same as a true answer of 0, so callers see a hung thread as empty text,
// no rows or an unchecked box. Structures and buffers passed through `l` work for list and header
// messages because the dialogs live in the driver's own process; the system does not copy those
// across processes.
LRESULT Send(HWND window, UINT msg, WPARAM w, LPARAM l) {
  DWORD_PTR answer = 0;
  // The host's thread may be blocked (a discovery, a pairing): never wait for ever.
  if (!SendMessageTimeoutW(window, msg, w, l, SMTO_NORMAL, kSendBoundMs, &answer)) return 0;
  return static_cast<LRESULT>(answer);
}

String ClassOf(HWND window) {
  WCHAR name[64] = {};
  GetClassNameW(window, name, 64);
  return FromW(name);
}

struct Found {
  String caption;
  bool exact;
  HWND window = nullptr;
  Driver* driver;
};

// Returning FALSE ends the enumeration, so the first match is kept. #32770 is the system's window
// class for dialogs, message boxes included.
BOOL CALLBACK FindDialog(HWND window, LPARAM l) {
  auto* f = reinterpret_cast<Found*>(l);
  if (!IsWindowVisible(window) || ClassOf(window) != u"#32770") return TRUE;
  const String text = f->driver->Text(window);
  // rfind with position 0 can only match at the start, which makes it a prefix test. An empty
  // caption therefore fits every dialog; CloseAll relies on that.
  if (f->exact ? text == f->caption : text.rfind(f->caption, 0) == 0) {
    f->window = window;
    return FALSE;
  }
  return TRUE;
}

// The caption of the plug-in's message boxes.
constexpr char16_t kBoxCaption[] = u"Tidewell";

}  // namespace

String Driver::Text(HWND window) const {
  if (!window) return {};
  const auto length = static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH, 0, 0));
  // WM_GETTEXTLENGTH leaves out the terminator, WM_GETTEXT counts it in the size it is given: 5
  // characters need a buffer of 6 and come back as 5.
  std::vector<WCHAR> buf(length + 1);
  const auto got = static_cast<std::size_t>(
      Send(window, WM_GETTEXT, static_cast<WPARAM>(buf.size()), reinterpret_cast<LPARAM>(buf.data())));
  return FromW(buf.data(), got);
}

bool Driver::Checked(HWND dialog, int id) const {
  return Send(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

HWND Driver::WaitForDialog(StringView caption, DWORD timeout_ms) {
  Found f{String(caption), false, nullptr, this};
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 0x20, that is 32 ms.
  while (GetTickCount() - start < timeout_ms) {
    f.window = nullptr;
    EnumThreadWindows(ui_thread_, FindDialog, reinterpret_cast<LPARAM>(&f));
    if (f.window) return f.window;
    Sleep(kPollMs);
  }
  Note("no dialog \"" + ToUtf8(caption) + "\" appeared");
  return nullptr;
}

bool Driver::WaitUntil(const std::string& what, const std::function<bool()>& done, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (done()) return true;
    Sleep(kPollMs);
  }
  // One more look after the deadline, so a condition that came true during the last sleep still
  // counts.
  if (done()) return true;
  Note("timed out waiting for " + what);
  return false;
}

std::vector<String> Driver::Headings(HWND list) const {
  std::vector<String> headings;
  HWND header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
  // Without a header control there are no headings, and Rows falls back to one column.
  const int columns = header ? static_cast<int>(Send(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  for (int c = 0; c < columns; ++c) {
    WCHAR buf[256] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = buf;
    item.cchTextMax = 256;
    Send(header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
    headings.push_back(FromW(buf));
  }
  return headings;
}

std::vector<std::vector<String>> Driver::Rows(HWND list) const {
  std::vector<std::vector<String>> rows;
  const int count = static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
  // At least one column is read, so a row is never empty and callers may use its first cell
  // without a check.
  const std::size_t columns = std::max<std::size_t>(1, Headings(list).size());
  for (int r = 0; r < count; ++r) {
    std::vector<String> row;
    for (std::size_t c = 0; c < columns; ++c) {
      WCHAR buf[512] = {};
      LVITEMW item{};
      item.iSubItem = static_cast<int>(c);
      item.pszText = buf;
      item.cchTextMax = 512;
      Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
      row.push_back(FromW(buf));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void Driver::Click(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return Note("no control " + std::to_string(id) + " to click");
  // As a mouse click does: the button itself tells its dialog, and a check
  // box changes its state first.
  PostMessageW(button, BM_CLICK, 0, 0);
}

void Driver::Type(HWND dialog, int id, const String& text) {
  String copy = text;
  // WM_SETTEXT replaces the whole content: "12" after "12x" leaves "12".
  Send(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(AsW(copy.data())));
}

void Driver::Key(HWND dialog, int id, UINT key) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return Note("no control " + std::to_string(id) + " for a key");
  // The dialog's loop sees the key first, as it sees a typed one.
  PostMessageW(control, WM_KEYDOWN, key, 1);
  // Bits 30 and 31 tell a release of a key that was down; the low 1 is the repeat count, as in the
  // key-down before it.
  PostMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

void Driver::Select(HWND list, int row) {
  LVITEMW item{};
  // The mask names the state bits to change and `state` gives their new values; other bits of the
  // row stay as they are.
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void Driver::DoubleClick(HWND list, int row) {
  POINT at{10, 0};
  RECT r{};
  if (row >= 0) {
    // The message reads which rectangle is wanted from `left` before it overwrites the structure
    // with the answer.
    r.left = LVIR_BOUNDS;
    Send(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  } else {
    GetClientRect(list, &r);
    // Four pixels above the bottom edge is free space only while the rows do not fill the list.
    at = {10, r.bottom - 4};
  }
  PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

String Driver::AnswerBox(const std::string& picture, DWORD timeout_ms) {
  // The caption must match exactly, because dialog titles such as "Tidewell Properties (v" begin
  // with the same word.
  Found f{kBoxCaption, true, nullptr, this};
  const DWORD start = GetTickCount();
  while (!f.window && GetTickCount() - start < timeout_ms) {
    EnumThreadWindows(ui_thread_, FindDialog, reinterpret_cast<LPARAM>(&f));
    if (!f.window) Sleep(kPollMs);
  }
  if (!f.window) {
    Note("no message box appeared");
    return {};
  }
  // The box's text is its longest static; the icon is a static without text.
  String text;
  // The text is read before the box is answered, since its controls are gone once it closes.
  for (HWND child = GetWindow(f.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != u"Static") continue;
    String t = Text(child);
    if (t.size() > text.size()) text = std::move(t);
  }
  HWND box = f.window;
  if (!picture.empty()) Picture(box, picture);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // Without this wait the next AnswerBox or WaitForDialog could find the box that is just closing.
  WaitUntil("the message box to close", [box] { return !IsWindow(box); });
  return text;
}

bool Driver::Picture(HWND window, const std::string& name) {
  const String path = FromUtf8(picture_dir_ + "/" + name + ".bmp");
  if (SaveWindowPicture(window, path)) return true;
  Note("no picture " + name);
  return false;
}

void Driver::CloseAll() {
  // Each round ends one dialog and then looks afresh, so a box goes in one round and the dialog
  // under it in a later one.
  for (int round = 0; round < 50; ++round) {
    Found f{u"", false, nullptr, this};
    EnumThreadWindows(ui_thread_, FindDialog, reinterpret_cast<LPARAM>(&f));
    if (!f.window) return;
    const bool box = Text(f.window) == kBoxCaption;
    PostMessageW(f.window, WM_COMMAND, MAKEWPARAM(box ? IDOK : IDCANCEL, BN_CLICKED), 0);
    Sleep(100);
  }
}

bool SaveWindowPicture(HWND window, const String& path) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return false;
  // Whatever waits to be drawn, the frame too, is drawn before the copy.
  RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a bitmap file keeps its rows
  info.bmiHeader.biPlanes = 1;
  // At 4 bytes a pixel each row is already a multiple of 4 bytes, as bitmaps require, so width *
  // height * 4 is the exact size with no padding.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (memory && bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // What the window shows, frame and caption included: it is copied from
    // the window's own surface, so nothing may cover it meanwhile.
    HDC from = GetWindowDC(window);
    ok = from && BitBlt(memory, 0, 0, width, height, from, 0, 0, SRCCOPY) != FALSE;
    if (from) ReleaseDC(window, from);
    // GDI may hold drawing back in a batch; it has to be finished before the pixels are touched
    // directly.
    GdiFlush();
    // A bitmap cannot be deleted while a device context holds it, so the old one goes back in
    // first.
    SelectObject(memory, old);
    // GDI leaves the fourth byte 0, which viewers read as fully transparent.
    auto* pixel = static_cast<unsigned char*>(bits);
    for (std::size_t i = 3, end = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; i < end; i += 4)
      pixel[i] = 0xFF;
  }
  if (ok) {
    const DWORD image = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    // For a 300 by 200 window the pixels take 240000 bytes and start at 14 + 40 = 54, which makes
    // a file of 240054 bytes.
    file.bfSize = file.bfOffBits + image;
    HANDLE out = CreateFileW(AsW(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // The first failure skips the remaining writes and makes the result false; the handle is
    // closed either way.
    ok = out != INVALID_HANDLE_VALUE && WriteFile(out, &file, sizeof file, &written, nullptr) &&
         WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
         WriteFile(out, bits, image, &written, nullptr);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace tw::win_dialogs
