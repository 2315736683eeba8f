// The real Windows dialogs of the built module, on a display (wine under
// Xvfb here): the stand-in host opens each one through FsExecuteFileW on the
// emulated stack, and a driver thread works it as a user would, checks what
// it shows and saves a picture of it under artifacts/dialogs of the build.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <utility>
#include <functional>
#include <thread>

#include "dialogs/templates.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/message_thread.h"
#include "platform/profile.h"
#include "platform/ui/dialog.h"
#include "tests/e2e/e2e_harness.h"
#include "tests/win_dialogs/driver.h"

namespace tw::win_dialogs {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace dlg;

// Start gives the radio neither a name nor an address, so these are what the dialogs must show for
// an adapter left at its defaults.
constexpr char16_t kRadioName[] = u"Tidewell Emulated Adapter";
constexpr char16_t kRadioAddress[] = u"(00:00:DE:C0:DE:01)";
// One constant serves as the emulated phone's address, as its key in the settings and as the text
// expected in the list, brackets included.
constexpr char16_t kPhoneAddress[] = u"(00:1A:7D:DA:71:13)";

std::string PictureDir() {
  const std::string dir = TW_PICTURE_DIR;
  // The parent is made before the folder itself: for "out/artifacts/dialogs" first
  // "out/artifacts", then the whole path. The path must use forward slashes for the split to work.
  MakeFolder(FromUtf8(dir.substr(0, dir.rfind('/'))));
  MakeFolder(FromUtf8(dir));
  return dir;
}

struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::string> notes;
};

// Runs `command` in the host on this thread (the dialogs' thread) while
// `script` works the dialogs from another. A dialog the script leaves open
// is closed, and noted.
Outcome WithDriver(e2e::Drive& d, const std::string& command, const std::function<void(Driver&)>& script) {
  // Made on this thread, because the id taken here has to be that of the thread whose dialogs are
  // driven.
  Driver driver(GetCurrentThreadId(), PictureDir());
  std::atomic<bool> returned{false};
  std::thread user([&] {
    script(driver);
    // After the script the host's call gets up to 100 * 50 ms, about 5 seconds, to return by
    // itself before an open dialog is noted and closed.
    for (int i = 0; i < 100 && !returned; ++i) Sleep(50);
    if (returned) return;
    driver.Note("a dialog was still open after the script");
    for (int i = 0; i < 300 && !returned; ++i) driver.CloseAll();
  });
  Outcome out;
  out.lines = d.Run(command);
  returned = true;
  // The notes and whatever the script stored in the caller's variables have no lock. The join is
  // what makes them ready to read on this thread.
  user.join();
  out.notes = std::move(driver.notes);
  return out;
}

// Every kind not named here is expected to be a Button window, so a new kind with another class
// needs its own case.
const char16_t* ClassFor(ui::Kind kind) {
  switch (kind) {
    case ui::Kind::kListView: return u"SysListView32";
    case ui::Kind::kEdit: return u"Edit";
    case ui::Kind::kStatic:
    case ui::Kind::kFrame: return u"Static";
    default: return u"Button";
  }
}

// The window against its table: the controls in template order with their
// ids, classes and places, the labels' texts, the font and the frame.
void CheckLayout(Driver& drv, HWND dialog, const ui::DialogTemplate& t) {
  // Runs on the driver's thread, so differences become notes; the tests then require the list of
  // notes to be empty.
  const std::string name = ToUtf8(t.caption);
  std::size_t i = 0;
  // The system creates a dialog's controls in template order, and walking the siblings from the
  // first child returns them in that order.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++i) {
    if (i >= t.controls.size()) {
      drv.Note(name + ": more controls than the table holds");
      break;
    }
    const auto& c = t.controls[i];
    const std::string where = name + " control " + std::to_string(i) + " (" + std::to_string(c.id) + ")";
    WCHAR cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (FromW(cls) != ClassFor(c.kind)) drv.Note(where + ": class " + ToUtf8(FromW(cls)));
    if (GetDlgCtrlID(child) != c.id) drv.Note(where + ": id " + std::to_string(GetDlgCtrlID(child)));
    // The system converts a place and a size each on its own, as here.
    RECT want{c.rect.x, c.rect.y, c.rect.width, c.rect.height};
    // Right and bottom hold width and height during the conversion and become edges only
    // afterwards. With a horizontal base unit of 6, x 3 and width 3 each round to 5, so the right
    // edge is 10; converting the edge 6 directly would give 9.
    MapDialogRect(dialog, &want);
    want.right += want.left;
    want.bottom += want.top;
    RECT got{};
    GetWindowRect(child, &got);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
    if (!EqualRect(&want, &got))
      drv.Note(where + ": at " + std::to_string(got.left) + "," + std::to_string(got.top) + " size " +
               std::to_string(got.right - got.left) + "x" + std::to_string(got.bottom - got.top) + ", not " +
               std::to_string(want.left) + "," + std::to_string(want.top) + " size " +
               std::to_string(want.right - want.left) + "x" + std::to_string(want.bottom - want.top));
    // Only controls without an id of their own have their text compared; those with an id, such as
    // the status line or the Pair button, change theirs while the dialog runs.
    if (c.id == ui::kNoId && drv.Text(child) != c.text) drv.Note(where + ": text " + ToUtf8(drv.Text(child)));
  }
  if (i < t.controls.size()) drv.Note(name + ": only " + std::to_string(i) + " controls");

  LOGFONTW font{};
  HFONT f = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  if (!f || !GetObjectW(f, sizeof font, &font)) {
    drv.Note(name + ": no font");
  } else {
    HDC dc = GetDC(dialog);
    // A negative height asks for the size of the characters without internal leading, which is how
    // point sizes are meant: 8 points at 96 dpi give -11.
    const int height = -MulDiv(t.point_size, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(dialog, dc);
    if (FromW(font.lfFaceName) != t.font) drv.Note(name + ": font " + ToUtf8(FromW(font.lfFaceName)));
    if (font.lfHeight != height) drv.Note(name + ": font height " + std::to_string(font.lfHeight));
  }
  const auto style = static_cast<unsigned>(GetWindowLongW(dialog, GWL_STYLE));
  const unsigned frame = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // Compared with the whole mask rather than with 0, since one missing bit must count; WS_CAPTION
  // alone is made of two bits. Further styles are allowed.
  if ((style & frame) != frame) drv.Note(name + ": style " + std::to_string(style));
}

class WinDialogs : public ::testing::Test {
 protected:
  // An emulated phone in range with two named services and one without a
  // name; registered in the settings when `registered`.
  void Start(bool registered) {
    // All files are written before d.Start(), so the emulated radio and the settings are in place
    // when the host begins.
    d.WriteFile("phone/readme.txt", "hello");
    d.WriteFile("Tidewell.emulated.ini",
                "[Radio]\r\nDiscoveryUnitMs=1\r\n"
                "[Device1]\r\nAddress=" + ToUtf8(kPhoneAddress) + "\r\nName=Phone\r\nClass=0x5A020C\r\n"
                "Services=3\r\n"
                "Service1.Name=OBEX File Transfer\r\nService1.Comment=Files\r\nService1.Folder=phone\r\n"
                "Service2.Name=\r\nService2.Comment=nameless\r\n"
                "Service3.Name=Serial Port\r\nService3.Comment=COM\r\n"
                "Service3.Class=00001101-0000-1000-8000-00805F9B34FB\r\n");
    if (registered) d.WriteSettings("[Devices]\r\n" + ToUtf8(kPhoneAddress) + "=Phone\r\n");
    d.Start();
  }
  String Settings() const { return FromUtf8(d.Local("Tidewell.ini")); }
  e2e::Drive d;
};

TEST_F(WinDialogs, AddDeviceFindsThePhoneAndRegistersIt) {
  Start(false);
  // Filled on the driver's thread and checked only after WithDriver has joined it. The
  // expectations stay on the test's thread.
  String adapter_line, timeout, first_box, second_box;
  std::vector<String> headings;
  std::vector<std::vector<String>> found, again;
  const Outcome out = WithDriver(d, "open \"/Add Device\"", [&](Driver& drv) {
    HWND dlg = drv.WaitForDialog(u"Add Device");
    if (!dlg) return;
    HWND list = GetDlgItem(dlg, IDC_DEVICES);
    CheckLayout(drv, dlg, AddDeviceTemplate());
    drv.WaitUntil("the phone in the list", [&] {
      const auto rows = drv.Rows(list);
      return !rows.empty() && rows[0][0] == u"Phone";
    });
    found = drv.Rows(list);
    headings = drv.Headings(list);
    adapter_line = drv.Text(dlg, IDC_ADAPTER_LINE);
    timeout = drv.Text(dlg, IDC_TIMEOUT);
    drv.Picture(dlg, "add-device");

    // A time-out that is no integer: the platform's box, then the search
    // runs with the old value.
    drv.Type(dlg, IDC_TIMEOUT, u"soon");
    drv.Click(dlg, IDC_FIND_AGAIN);
    first_box = drv.AnswerBox();
    drv.WaitUntil("the second search", [&] {
      const auto rows = drv.Rows(list);
      return !rows.empty() && rows[0][0] == u"Phone";
    });
    again = drv.Rows(list);

    // A double-click on no row picks nothing.
    drv.DoubleClick(list, -1);
    second_box = drv.AnswerBox();
    // Enter: "Add" is the default button.
    drv.Select(list, 0);
    drv.Key(dlg, IDC_TIMEOUT, VK_RETURN);
  });
  EXPECT_THAT(out.notes, IsEmpty());
  EXPECT_EQ(ToUtf8(adapter_line), ToUtf8(Format(u"Host: %s %s; API: Emulated", kRadioName, kRadioAddress)));
  // Start writes no time-out into the settings, so this is the built-in default.
  EXPECT_EQ(timeout, u"5");
  EXPECT_THAT(headings, ElementsAre(u"Name", u"Address", u"Device Type"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_THAT(found[0], ElementsAre(u"Phone", kPhoneAddress, u"Smartphone"));
  EXPECT_EQ(ToUtf8(first_box), "Enter an integer.");
  // The refused text cost nothing: the list holds the same single phone after the second search.
  EXPECT_EQ(again, found);
  EXPECT_EQ(ToUtf8(second_box), "Select device to add");
  // The message line is the plug-in asking the host to read its panel again, which is due here
  // because a device was added.
  EXPECT_THAT(out.lines, ElementsAre("result 0", "message 1075 540 0"));
  // The default "<missing>" tells an absent key from one stored with an empty value.
  EXPECT_EQ(ToUtf8(GetProfileString(u"Devices", kPhoneAddress, u"<missing>", Settings())), "Phone");
  EXPECT_THAT(e2e::Names(d.Run("ls /")), ElementsAre("Add Device", "Phone"));
}

TEST_F(WinDialogs, AddDeviceClosedByEscOrItsCloseBoxRegistersNothing) {
  Start(false);
  // Both ways out share one host, so the second case also shows that the dialog opens again after
  // being dismissed.
  const struct {
    const char* how;
    std::function<void(Driver&, HWND)> close;
  } cases[] = {
      {"Esc", [](Driver& drv, HWND dlg) { drv.Key(dlg, IDC_TIMEOUT, VK_ESCAPE); }},
      {"close box", [](Driver&, HWND dlg) { PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const Outcome out = WithDriver(d, "open \"/Add Device\"", [&](Driver& drv) {
      if (HWND dlg = drv.WaitForDialog(u"Add Device")) c.close(drv, dlg);
    });
    EXPECT_THAT(out.notes, IsEmpty());
    EXPECT_THAT(out.lines, ElementsAre("result 0"));
  }
  // Listed once after both cases: a phone registered by either of them would appear here.
  EXPECT_THAT(e2e::Names(d.Run("ls /")), ElementsAre("Add Device"));
}

// Watches the PIN field on the dialogs' thread: what it is given, and a
// picture of the dialog each time it is drawn with a PIN in it.
struct PinWatch {
  // Static because a hook procedure is a plain function without a context argument. The hook runs
  // on the dialogs' thread, which is also the test's, so these need no lock; being shared by the
  // whole process, they must be reset before use.
  static inline std::vector<std::string> seen;
  static inline std::string picture;
  static inline bool picture_saved = false;
  static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(l);
    // This kind of hook is called after the window procedure has returned. On WM_SETTEXT the field
    // already holds its new text, and on WM_PAINT it has already been drawn.
    if (code == HC_ACTION && m && GetDlgCtrlID(m->hwnd) == IDC_PIN) {
      WCHAR text[32] = {};
      GetWindowTextW(m->hwnd, text, 32);
      if (m->message == WM_SETTEXT) seen.push_back("set " + ToUtf8(FromW(text)));
      // Paints of the empty field are not recorded, so the emptying of the field can remain the
      // last entry.
      if (m->message == WM_PAINT && text[0]) {
        seen.push_back("drawn " + ToUtf8(FromW(text)));
        // Taken first: the picture redraws the dialog, this field too.
        if (const std::string path = std::exchange(picture, {}); !path.empty())
          picture_saved = SaveWindowPicture(GetParent(m->hwnd), FromUtf8(path));
      }
    }
    // Passed on in every case, so other hooks on this thread still get their call.
    return CallNextHookEx(nullptr, code, w, l);
  }
};

TEST_F(WinDialogs, DevicePropertiesListsServicesAndPairs) {
  Start(true);
  // Taken here because the script runs on the driver's thread, where the same call would name the
  // wrong thread for the hook.
  const DWORD ui_thread = GetCurrentThreadId();
  std::vector<std::vector<String>> services;
  std::vector<String> headings;
  String status_before, status_paired, button_paired, status_unpaired, button_unpaired, pin_after, title;
  PinWatch::seen.clear();
  PinWatch::picture_saved = false;
  PinWatch::picture = PictureDir() + "/phone-properties-pairing.bmp";
  const Outcome out = WithDriver(d, "props /Phone", [&](Driver& drv) {
    HWND dlg = drv.WaitForDialog(u"Phone properties");
    if (!dlg) return;
    title = drv.Text(dlg);
    CheckLayout(drv, dlg, PhonePropsTemplate());
    HWND list = GetDlgItem(dlg, IDC_SERVICES);
    drv.WaitUntil("the services", [&] { return drv.Text(dlg, IDC_PAIR) != u"..."; });
    services = drv.Rows(list);
    headings = drv.Headings(list);
    status_before = drv.Text(dlg, IDC_STATUS);
    drv.Picture(dlg, "phone-properties");

    // No module handle is needed, as the procedure and the hooked thread both belong to this
    // process.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &PinWatch::Hook, nullptr, ui_thread);
    if (!hook) drv.Note("no hook on the dialogs' thread");
    drv.Click(dlg, IDC_PAIR);
    // While the pairing call blocks the dialogs' thread, reading the button times out and gives an
    // empty text. That is not "Unpair", so the poll simply goes on.
    drv.WaitUntil("the pairing", [&] { return drv.Text(dlg, IDC_PAIR) == u"Unpair"; });
    if (hook) UnhookWindowsHookEx(hook);
    status_paired = drv.Text(dlg, IDC_STATUS);
    button_paired = drv.Text(dlg, IDC_PAIR);
    pin_after = drv.Text(dlg, IDC_PIN);
    drv.Picture(dlg, "phone-properties-paired");

    // The same button now undoes the pairing; its label tells which of the two a click will do.
    drv.Click(dlg, IDC_PAIR);
    drv.WaitUntil("the unpairing", [&] { return drv.Text(dlg, IDC_PAIR) == u"Pair"; });
    status_unpaired = drv.Text(dlg, IDC_STATUS);
    button_unpaired = drv.Text(dlg, IDC_PAIR);
    drv.Click(dlg, ui::kIdCancel);
  });
  EXPECT_THAT(out.notes, IsEmpty());
  EXPECT_EQ(ToUtf8(title), "Phone properties");
  EXPECT_THAT(headings, ElementsAre(u"Service", u"Comment"));
  EXPECT_THAT(services, ElementsAre(ElementsAre(u"OBEX File Transfer", u"Files"), ElementsAre(u"Serial Port", u"COM")))
      << "the service without a name is left out";
  EXPECT_EQ(ToUtf8(status_before), "Phone (not paired)");
  EXPECT_EQ(ToUtf8(status_paired), "Phone (paired)");
  EXPECT_EQ(ToUtf8(button_paired), "Unpair");
  EXPECT_EQ(ToUtf8(status_unpaired), "Phone (not paired)");
  EXPECT_EQ(ToUtf8(button_unpaired), "Pair");
  EXPECT_TRUE(pin_after.empty()) << ToUtf8(pin_after);
  // Shown, drawn before the pairing call blocked the thread, then emptied.
  ASSERT_GE(PinWatch::seen.size(), 3u);
  // Drops the four characters "set ": "set 4711" gives "4711".
  const std::string pin = PinWatch::seen.front().substr(4);
  EXPECT_EQ(pin.size(), 4u);
  EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos) << pin;
  // Makes sure the first entry was a set and not a paint: "drawn 4711" cut at 4 would give "n
  // 4711" and fail here.
  EXPECT_EQ(PinWatch::seen.front(), "set " + pin);
  EXPECT_THAT(PinWatch::seen, Contains("drawn " + pin));
  // The field was emptied last, so the PIN does not stay on show once the pairing is over.
  EXPECT_EQ(PinWatch::seen.back(), "set ");
  EXPECT_TRUE(PinWatch::picture_saved) << "no picture while pairing";
  EXPECT_THAT(out.lines, ElementsAre("result 0")) << "closed: no re-read";
}

// Enter outside the push buttons is the dialog's OK, which has the host
// read its panel again.
TEST_F(WinDialogs, DevicePropertiesEndedWithEnterAsksForARereading) {
  Start(true);
  const Outcome out = WithDriver(d, "props /Phone", [&](Driver& drv) {
    HWND dlg = drv.WaitForDialog(u"Phone properties");
    if (!dlg) return;
    drv.WaitUntil("the services", [&] { return drv.Text(dlg, IDC_PAIR) != u"..."; });
    HWND list = GetDlgItem(dlg, IDC_SERVICES);
    // The focus moves to the list first, because Enter on a focused push button would press that
    // button instead. The message is sent, not posted, so the focus has moved before the key is
    // queued.
    SendMessageTimeoutW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE, SMTO_NORMAL, 5000, nullptr);
    drv.Key(dlg, IDC_SERVICES, VK_RETURN);
  });
  EXPECT_THAT(out.notes, IsEmpty());
  EXPECT_THAT(out.lines, ElementsAre("result 0", "message 1075 540 0"));
}

TEST_F(WinDialogs, PluginPropertiesShowsTheRadioAndStoresATypedTimeout) {
  Start(false);
  String title, api, name, address, kit_line, timeout, box;
  bool visible = false, connectable = false, still_open = false;
  const Outcome out = WithDriver(d, "props /", [&](Driver& drv) {
    // The wait uses only the start of the title, so a wrong version fails in the exact comparison
    // below rather than as a dialog not found.
    HWND dlg = drv.WaitForDialog(u"Tidewell Properties (v");
    if (!dlg) return;
    CheckLayout(drv, dlg, ObexPropsTemplate());
    title = drv.Text(dlg);
    api = drv.Text(dlg, IDC_API);
    name = drv.Text(dlg, IDC_RADIO_NAME);
    address = drv.Text(dlg, IDC_RADIO_ADDRESS);
    kit_line = drv.Text(dlg, IDC_KIT_LINE);
    timeout = drv.Text(dlg, IDC_TIMEOUT);
    visible = drv.Checked(dlg, IDC_VISIBLE);
    connectable = drv.Checked(dlg, IDC_CONNECTABLE);
    drv.Picture(dlg, "plugin-properties");

    // Begins with a valid number on purpose: the whole text has to be an integer, and "12x" must
    // not be stored as 12.
    drv.Type(dlg, IDC_TIMEOUT, u"12x");
    drv.Click(dlg, ui::kIdOk);
    box = drv.AnswerBox("enter-an-integer");
    // Read after the box has closed, to show that OK with a bad value leaves the dialog open for
    // another try.
    still_open = IsWindowVisible(dlg) != FALSE;
    drv.Type(dlg, IDC_TIMEOUT, u"12");
    drv.Click(dlg, ui::kIdOk);
  });
  EXPECT_THAT(out.notes, IsEmpty());
  EXPECT_EQ(ToUtf8(title), "Tidewell Properties (v" TW_VERSION_MAJOR_BUILD ")");
  EXPECT_EQ(ToUtf8(api), "Emulated");
  EXPECT_EQ(name, kRadioName);
  EXPECT_EQ(address, kRadioAddress);
  // Only the start is fixed; what follows it in the line is left unchecked.
  EXPECT_EQ(kit_line.rfind(u"WCL ", 0), 0u) << ToUtf8(kit_line);
  EXPECT_EQ(timeout, u"5");
  EXPECT_TRUE(visible);
  EXPECT_TRUE(connectable);
  EXPECT_EQ(ToUtf8(box), "Enter an integer.");
  EXPECT_TRUE(still_open);
  EXPECT_THAT(out.lines, ElementsAre("result 0"));
  // The default -1 cannot pass for the 12 typed above, so a value that was never written fails
  // here.
  EXPECT_EQ(GetProfileInt(u"Configuration", u"DiscoveryTimeout", -1, Settings()), 12u);

  // The Add Device dialog starts with the stored time-out.
  String next_timeout;
  // Opened by a separate command in the same host, so the time-out has to travel from one dialog
  // to the other through what was stored.
  const Outcome next = WithDriver(d, "open \"/Add Device\"", [&](Driver& drv) {
    HWND dlg = drv.WaitForDialog(u"Add Device");
    if (!dlg) return;
    next_timeout = drv.Text(dlg, IDC_TIMEOUT);
    drv.Click(dlg, ui::kIdCancel);
  });
  EXPECT_THAT(next.notes, IsEmpty());
  EXPECT_EQ(next_timeout, u"12");
  EXPECT_THAT(next.lines, ElementsAre("result 0"));
}

// The module's icons at the system's sizes, one handle per icon and size.
TEST_F(WinDialogs, IconsComeFromTheModuleAndAreKept) {
  Start(true);
  // Finds the module only if it is already loaded, which is why the host is started first. No
  // reference is added, so none has to be released.
  HMODULE module = GetModuleHandleW(AsW(FromUtf8(d.folder + "\\" TW_PLUGIN_FILE_NAME)));
  ASSERT_NE(module, nullptr);
  auto* extract = reinterpret_cast<FsExtractCustomIconW_t*>(
      reinterpret_cast<void*>(GetProcAddress(module, "FsExtractCustomIconW")));
  ASSERT_NE(extract, nullptr);
  const int small = GetSystemMetrics(SM_CXSMICON), large = GetSystemMetrics(SM_CXICON);
  const struct {
    const char16_t* path;
    int flags;
    int size;
  } cases[] = {
      {u"\\", 1, small}, {u"\\", 0, large}, {u"\\Phone", 1, small}, {u"\\Phone", 0, large}, {u"\\Add Device", 1, small},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path) + " flags " + std::to_string(c.flags));
    // The function takes a writable string, so each path is copied out of the constant table.
    String path = c.path;
    HICON first = nullptr, second = nullptr;
    EXPECT_EQ(extract(AsW(path.data()), c.flags, &first), 1);
    EXPECT_EQ(extract(AsW(path.data()), c.flags, &second), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second) << "kept, not loaded again";
    // GetIconInfo makes new copies of both bitmaps, which the caller has to delete, as done below.
    // The icon itself is kept by the module for later calls and must not be destroyed here.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(first, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.size);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // A file inside a device and a path without its leading backslash get no icon of their own.
  for (String path : {String(u"\\Phone\\a.txt"), String(u"Phone")}) {
    // A marker that is no real handle: it shows that a call answering 0 leaves the caller's
    // variable alone.
    HICON untouched = reinterpret_cast<HICON>(0x99);
    EXPECT_EQ(extract(AsW(path.data()), 0, &untouched), 0) << ToUtf8(path);
    EXPECT_EQ(untouched, reinterpret_cast<HICON>(0x99)) << ToUtf8(path);
  }
}

// A dialog open on one of our message threads does not hold back what is
// posted to that thread (the kit's events, closures) until it closes. This
// program carries the module's dialog resources for it.
TEST(WinSurface, ADialogOnOurThreadRunsWhatIsPostedToIt) {
  // Adds nothing to the base dialog, so only the task posted further down, or the fallback after
  // it, ends it.
  struct Plain : ui::CDialog {
    Plain() : CDialog(ObexPropsTemplate()) {}
  };
  MessageThread t;
  ASSERT_TRUE(t.CreateSuspended());
  t.Resume();
  // Stays at -2 if DoModal never returns, which the final comparison then reports.
  std::atomic<int> result{-2};
  Event ended;
  t.PostTask([&] {
    Plain p;
    // DoModal keeps this task from returning until the dialog ends, so anything posted meanwhile
    // can run only from the dialog's own message loop.
    result = p.DoModal();
    ended.Set();
  });
  // Used only for its bounded wait and its notes, neither of which looks at the thread id, so 0
  // will do. The dialog is looked up by class and full caption instead.
  Driver drv(0, PictureDir());
  HWND dlg = nullptr;
  drv.WaitUntil("the dialog", [&] { return (dlg = FindWindowW(L"#32770", L"Bluetooth Properties")) != nullptr; });
  ASSERT_NE(dlg, nullptr);
  std::atomic<bool> ran_while_open{false};
  ASSERT_TRUE(t.PostTask([&] {
    // Checked before the dialog is ended: had the task been held back until after closing, the
    // window would be gone and this would be false.
    ran_while_open = IsWindow(dlg) != FALSE;
    ui::CurrentSurface().EndDialog(ui::kIdOk);
  }));
  const bool closed = ended.Wait(10000);
  // If the posted task did not end the dialog, it is cancelled from outside so the thread can
  // finish and the test fails instead of hanging.
  if (!closed) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(ran_while_open);
  EXPECT_EQ(result, ui::kIdOk);
  t.Post(kQuitMessage);
  // The tasks hold references to this function's locals, so the thread has to end before they go
  // out of scope.
  EXPECT_TRUE(t.WaitForEnd(10000));
  EXPECT_THAT(drv.notes, IsEmpty());
}

}  // namespace
}  // namespace tw::win_dialogs
