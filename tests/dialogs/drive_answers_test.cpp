// What the drive tells the user when a phone or the settings file fails it:
// the box shown, the host's answer, and what stays as it was.
#include <filesystem>
#include <memory>

#include "connections/bt_connection.h"
#include "dialogs/add_device_dlg.h"
#include "dialogs/obex_props_dlg.h"
#include "dialogs/templates.h"
#include "platform/profile.h"
#include "plugin/commands.h"
#include "support/ini_helper.h"
#include "plugin/vfs/file_ops.h"
#include "plugin/wfx.h"
#include "platform/last_error.h"
#include "plugin/vfs/find_handle.h"
#include "tests/dialogs/dialog_harness.h"

namespace tw::dialog_test {
namespace {

using namespace dlg;
using ui::HeadlessSurface;

class DriveAnswerTest : public DialogTest {
 protected:
  CBTConnection& Register(int n, const char16_t* name) {
    auto c = std::make_unique<CBTConnection>(AddrText(n), name);
    CBTConnection& ref = *c;
    theApp.m_Connections.Add(AddrText(n), std::move(c));
    return ref;
  }
  // A device with a file transfer service over a folder of the scratch.
  wcl::EmulatedDevice& AddPhone(const std::string& name, int n) {
    wcl::EmulatedDevice& d = AddDevice(name, n);
    wcl::EmulatedService s;
    s.record.name = u"OBEX File Transfer";
    s.record.service_class = wcl::kObexFileTransferClass;
    std::filesystem::create_directories(dir_ / name);
    s.folder = conn_test::Text(dir_ / name);
    d.services.push_back(std::move(s));
    return d;
  }
  static String Path(const std::string& slashed) { return conn_test::P(slashed); }
};

// A phone that is switched off or out of range: the user reads why in words
// of their own, and the listing fails (no empty folder for the host to show).
TEST_F(DriveAnswerTest, APhoneOutOfRangeIsSaidSoAndItsListingFails) {
  AddPhone("Away", 1).in_range = false;
  AddPhone("Near", 2);
  Start();
  Register(1, u"Away");
  Register(2, u"Near");
  WIN32_FIND_DATAW record{};
  for (const char* path : {"/Away", "/Away/DCIM"}) {
    const String p = Path(path);
    EXPECT_EQ(ListFirst(AsW(p.c_str()), &record), INVALID_HANDLE_VALUE) << path;
    EXPECT_NE(GetLastErrorValue(), kErrorNoMoreFiles) << path << ": the host would show an empty folder";
  }
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  for (const auto& box : ui_.Boxes()) {
    EXPECT_NE(box.text.find(u"could not be reached"), String::npos) << ToUtf8(box.text);
    EXPECT_NE(box.text.find(u"out of range"), String::npos) << ToUtf8(box.text);
  }

  // A phone in range that lacks the folder still gets the kit's own answer.
  const String missing = Path("/Near/Missing");
  EXPECT_EQ(ListFirst(AsW(missing.c_str()), &record), INVALID_HANDLE_VALUE);
  ASSERT_EQ(ui_.Boxes().size(), 3u);
  EXPECT_EQ(ui_.Boxes()[2].text, u"Not found.");
}

// Settings that cannot be written (a folder no one may write): unregistering,
// registering and the plug-in properties' time-out each say so, and the
// registry stays as the file has it.
TEST_F(DriveAnswerTest, ChangesTheSettingsCannotHoldAreReportedAndNotMade) {
  AddPhone("Phone", 1);
  AddPhone("Tablet", 2);
  Start();
  Register(1, u"Phone");
  dir_.Write("closed", "");
  const String closed = conn_test::Text(dir_ / "closed/Tidewell.ini");
  g_IniHelper.m_strPath = theApp.m_Connections.m_strPath = closed;

  const String phone = Path("/Phone");
  EXPECT_EQ(DeleteEntry(phone), FALSE);
  EXPECT_NE(theApp.m_Connections.FindByName(u"Phone"), nullptr);

  ui_.Script({[](HeadlessSurface& ui) {
    ui.Fire(CAddDeviceDlg::kStartTimer);
    ui.Select(IDC_DEVICES, {1});
    ui.Click(IDC_ADD);
  }});
  EXPECT_EQ(ExecuteCommand(reinterpret_cast<HWND>(0x1234), Path("/Add Device"), u"open"), wfx::kExecError);
  EXPECT_EQ(theApp.m_Connections.FindByName(u"Tablet"), nullptr);

  ui_.Script({[](HeadlessSurface& ui) {
    ui.Type(IDC_TIMEOUT, u"12");
    ui.Click(ui::kIdOk);
  }});
  COBEXPropsDlg props;
  props.m_pLayer = layer_.get();
  EXPECT_EQ(props.DoModal(), ui::kIdOk);

  ASSERT_EQ(ui_.Boxes().size(), 3u);
  for (const auto& box : ui_.Boxes()) {
    EXPECT_NE(box.text.find(u"could not be saved"), String::npos) << ToUtf8(box.text);
    EXPECT_NE(box.text.find(closed), String::npos) << ToUtf8(box.text);
  }

  // Where the file can be written, the same requests go through.
  g_IniHelper.m_strPath = theApp.m_Connections.m_strPath = ini_;
  EXPECT_EQ(DeleteEntry(phone), TRUE);
  EXPECT_EQ(theApp.m_Connections.FindByName(u"Phone"), nullptr);
  EXPECT_EQ(GetProfileString(u"Devices", AddrText(1), u"<missing>", ini_), u"<missing>");
  EXPECT_EQ(ui_.Boxes().size(), 3u);
}

}  // namespace
}  // namespace tw::dialog_test
