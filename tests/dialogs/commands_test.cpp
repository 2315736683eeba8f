// The host's commands and icons: what FsExecuteFileW opens, registers and
// answers.
#include "connections/bt_connection.h"
#include "dialogs/add_device_dlg.h"
#include "dialogs/templates.h"
#include "platform/ui/host_window.h"
#include "plugin/commands.h"
#include "plugin/wfx.h"
#include "tests/dialogs/dialog_harness.h"

namespace tw::dialog_test {
namespace {

using namespace dlg;
using ui::HeadlessSurface;

// Drives the plug-in's host commands: ExecuteCommand gets a path and a verb, dialogs run on the
// scripted headless surface, and the tests check the answer code, the connections, the settings
// file and what was posted to the host. Devices are described with AddDevice before Start, because
// the stack is built from the list as it stands then. A script is queued before Exec, since the
// dialog runs inside that call. The hook from SetUp collects the posted commands and checks that
// each is meant for the main window.
class CommandTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ui::SetHostCommandHook([this](HWND w, unsigned command) {
      EXPECT_EQ(w, kMainWindow);
      posted_.push_back(command);
    });
  }
  void TearDown() override {
    // Cleared first, so that nothing can be added to posted_ while the base class takes the
    // connections and the service thread down.
    ui::SetHostCommandHook({});
    DialogTest::TearDown();
  }
  int Exec(const std::string& path, const char16_t* verb) {
    // Tests write paths with '/', which becomes the separator kSep here.
    String p = FromUtf8(path);
    for (char16_t& c : p)
      if (c == u'/') c = kSep;
    return ExecuteCommand(kMainWindow, p, verb);
  }
  // Picks row `row` of the first discovery.
  static std::vector<HeadlessSurface::Step> PickRow(int row) {
    // The start timer is fired by hand, because the list has no rows before the first discovery.
    // The row is captured by value, as the step runs after this function has returned.
    return {[row](HeadlessSurface& ui) {
      ui.Fire(CAddDeviceDlg::kStartTimer);
      ui.Select(IDC_DEVICES, {row});
      ui.Click(IDC_ADD);
    }};
  }
  std::string Registered(const String& address) {
    // The key is the device's address and the value its registered name. "<missing>" tells an
    // absent key from an empty name.
    return ToUtf8(GetProfileString(u"Devices", address, u"<missing>", ini_));
  }

  // Not null, so a command sent to no window at all would fail the check in the hook.
  inline static HWND const kMainWindow = reinterpret_cast<HWND>(0x1234);
  std::vector<unsigned> posted_;
};

TEST_F(CommandTest, OpenAddDeviceRegistersThePickedPhoneAndAsksForARereading) {
  AddDevice("Phone", 1);
  Start();
  ui_.Script(PickRow(0));
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  ASSERT_NE(theApp.m_Connections.FindByName(u"Phone"), nullptr);
  EXPECT_EQ(theApp.m_Connections.FindByName(u"Phone")->m_strAddress, AddrText(1));
  EXPECT_EQ(Registered(AddrText(1)), "Phone");
  // The comparison is with the whole list, so a second request to re-read would fail as well.
  EXPECT_EQ(posted_, std::vector<unsigned>{ui::kHostRereadSource});
}

TEST_F(CommandTest, CancelledAddDeviceRegistersNothing) {
  AddDevice("Phone", 1);
  Start();
  ui_.Script({[](HeadlessSurface& ui) { ui.Click(ui::kIdCancel); }});
  // The user's own cancel: done, or the host shows an error box for it.
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  EXPECT_EQ(theApp.m_Connections.GetCount(), 0u);
  EXPECT_TRUE(posted_.empty());
}

TEST_F(CommandTest, NamesAreMadeSafeAtRegistration) {
  AddDevice("", 1);
  AddDevice("Phone", 2);
  AddDevice("Phone", 3);
  AddDevice("a/b\\c:d*?.", 4);
  AddDevice("Add Device", 5);
  Start();
  // Rows follow the order in which the devices were added, so row r is the device with address r +
  // 1. Each pass registers one more, which means that "Phone" is already taken when device 3 comes
  // up.
  for (int row = 0; row < 5; ++row) {
    ui_.Script(PickRow(row));
    ASSERT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  }
  String bare = AddrText(1);
  // Takes the punctuation out of the address text. For device 1 the digits 001122334401 remain,
  // and these are its name.
  std::erase_if(bare, [](char16_t c) { return c == u':' || c == u'(' || c == u')'; });
  EXPECT_EQ(Registered(AddrText(1)), ToUtf8(bare)) << "an empty name is made from the address";
  EXPECT_EQ(Registered(AddrText(2)), "Phone");
  EXPECT_EQ(Registered(AddrText(3)), "Phone (2)");
  // The slash, backslash, colon, star, question mark and final dot each turn into one underscore,
  // so the length stays at ten.
  EXPECT_EQ(Registered(AddrText(4)), "a_b_c_d___");
  EXPECT_EQ(Registered(AddrText(5)), "Add Device (2)") << "the entry's own name is taken";

  // The same device registered again keeps its name.
  ui_.Script(PickRow(1));
  ASSERT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  EXPECT_EQ(Registered(AddrText(2)), "Phone");
}

TEST_F(CommandTest, APlaceholderRowIsNoDevice) {
  Start();
  // Without devices, row 0 is the "No Devices found" line. Add answers it with a box and keeps the
  // dialog open; the script then has no steps left and the dialog is closed.
  ui_.Script(PickRow(0));
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk) << "the dialog stayed open and was closed";
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, u"Select device to add");
  EXPECT_EQ(theApp.m_Connections.GetCount(), 0u);
}

TEST_F(CommandTest, WithoutARadio) {
  Start(false);
  // Added by hand, since nothing can be discovered. "/Phone" is now a known device, so it is the
  // missing radio that decides the answer and not a failed lookup.
  theApp.m_Connections.Add(AddrText(1), std::make_unique<CBTConnection>(AddrText(1), u"Phone"));
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  EXPECT_EQ(Exec("/Phone", u"properties"), wfx::kExecOk);
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  for (const auto& b : ui_.Boxes()) EXPECT_EQ(b.text, u"No bluetooth adapter found");
  // The box takes the place of the dialog, which is not even started.
  EXPECT_EQ(ui_.Runs(), 0);
  // The plug-in properties still open.
  ui_.Script({[](HeadlessSurface& ui) { ui.Click(ui::kIdOk); }});
  EXPECT_EQ(Exec("/", u"properties"), wfx::kExecOk);
  EXPECT_EQ(ui_.Runs(), 1);
}

TEST_F(CommandTest, VerbsByPathClass) {
  AddDevice("Phone", 1);
  Start();
  // The address is that of the emulated phone, so the properties case has a real device behind it.
  theApp.m_Connections.Add(AddrText(1), std::make_unique<CBTConnection>(AddrText(1), u"Phone"));
  struct Case {
    const char* path;
    const char16_t* verb;
    int result;
    int runs;  // dialogs opened
  };
  // Verbs are compared exactly: "Open" is refused where "open" would work. Properties of an entry
  // that has none are answered with kExecOk and no dialog, while a file inside a phone is handed
  // back to the host with kExecYourself.
  const Case cases[] = {
      {"/Phone", u"open", wfx::kExecError, 0},
      {"/Phone/file.txt", u"open", wfx::kExecError, 0},
      {"/", u"open", wfx::kExecError, 0},
      {"/Phone/file.txt", u"properties", wfx::kExecYourself, 0},
      {"/Add Device", u"properties", wfx::kExecOk, 0},
      {"/Nobody", u"properties", wfx::kExecOk, 0},
      {"relative", u"properties", wfx::kExecOk, 0},
      {"/Add Device", u"Open", wfx::kExecError, 0},
      {"/Add Device", u"quote", wfx::kExecError, 0},
      {"/Phone", u"properties", wfx::kExecOk, 1},
      {"/", u"properties", wfx::kExecOk, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + ToUtf8(c.verb));
    // Runs() keeps counting through the whole test, so each case looks at the difference.
    const int before = ui_.Runs();
    // No script is queued, so the two dialogs that do open are closed with cancel straight away.
    EXPECT_EQ(Exec(c.path, c.verb), c.result);
    EXPECT_EQ(ui_.Runs() - before, c.runs);
  }
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_TRUE(posted_.empty()) << "closed with cancel: no re-read";
}

TEST_F(CommandTest, DevicePropertiesClosedWithOkAsksForARereading) {
  AddDevice("Phone", 1);
  Start();
  theApp.m_Connections.Add(AddrText(1), std::make_unique<CBTConnection>(AddrText(1), u"Phone"));
  // The click finds no control with this id and returns false, so the step sends the id through
  // Key instead.
  ui_.Script({[](HeadlessSurface& ui) { EXPECT_FALSE(ui.Click(ui::kIdOk)) << "no OK button"; ui.Key(ui::kIdOk); }});
  EXPECT_EQ(Exec("/Phone", u"properties"), wfx::kExecOk);
  EXPECT_EQ(ui_.Result(), ui::kIdOk);
  EXPECT_EQ(posted_, std::vector<unsigned>{ui::kHostRereadSource});
}

TEST_F(CommandTest, ADialogThatCannotBeShownIsAnError) {
  Start();
  // Swaps the surface for the dialogs alone. Message boxes still arrive in ui_, where the two
  // refusals are checked below.
  ui::Surface* mine = ui::SetSurface(&ui::UnavailableSurface());
  EXPECT_EQ(Exec("/", u"properties"), wfx::kExecError);
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecError);
  // Put back before the checks, so that a failing one cannot leave the unavailable surface
  // installed.
  ui::SetSurface(mine);
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  EXPECT_NE(ui_.Boxes()[0].text.find(u"\"Bluetooth Properties\" cannot be shown"), String::npos);
  EXPECT_NE(ui_.Boxes()[1].text.find(u"\"Add Device\" cannot be shown"), String::npos);
  EXPECT_EQ(theApp.m_Connections.GetCount(), 0u);
}

// Which entries have an icon of the module's; the icons themselves are
// loaded from the built module in tests/win_dialogs. This program has no
// icon resources, so on Windows too every answer is the host's own icon,
// and the handle is left alone: a null handle is never handed over as an
// icon.
TEST_F(CommandTest, IconsWithoutTheModuleResourcesAreTheHostsOwn) {
  // The last path has no leading separator and must get the same answer.
  for (const char* path : {"/", "/Phone", "/Add Device", "/Phone/a.txt", "Phone"}) {
    String p = FromUtf8(path);
    for (char16_t& ch : p)
      if (ch == u'/') ch = kSep;
    for (int flags : {0, wfx::kIconFlagSmall}) {
      SCOPED_TRACE(std::string(path) + " flags " + std::to_string(flags));
      // Neither null nor a value the call would produce, so both clearing and overwriting the
      // handle would show.
      HICON icon = reinterpret_cast<HICON>(0x99);
      EXPECT_EQ(ExtractIcon(p, flags, &icon), wfx::kIconUseDefault);
      EXPECT_EQ(icon, reinterpret_cast<HICON>(0x99)) << "left untouched";
    }
  }
}

}  // namespace
}  // namespace tw::dialog_test
