// The plug-in's Add Device, device properties and plug-in properties flows,
// opened through the host's commands on the headless surface, over the
// BlueZ stack and python3-dbusmock's daemon (mock_bluez.sh). The mock has no
// SDP: the device's services cannot be listed, and the flow goes on to
// pairing as it does when a phone does not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connections/bt_connection.h"
#include "dialogs/add_device_dlg.h"
#include "dialogs/phone_props_dlg.h"
#include "dialogs/templates.h"
#include "kit/stacks/bluez/bluez_stack.h"
#include "kit/wcl_errors.h"
#include "platform/ui/host_window.h"
#include "plugin/commands.h"
#include "plugin/wfx.h"
#include "tests/dialogs/dialog_harness.h"
#include "tests/kit_bluez/mock_bluez.h"

namespace tw::dialog_test {
namespace {

using namespace dlg;
using namespace std::chrono_literals;
using ui::HeadlessSurface;
using wcl::bluez::test::DeviceOf;
using wcl::bluez::test::InquiryWatch;
using wcl::bluez::test::MockBluez;

constexpr wcl::BtAddress kPhone = 0x00A0B0C0D0E0ull;
constexpr wcl::BtAddress kNew = 0x00A0B0C0D0E2ull;
// The same addresses as the dialogs show them, high byte first: 0x00A0B0C0D0E0 becomes
// (00:A0:B0:C0:D0:E0). The tests use this form as the key under Devices and to find a row, so it
// has to change together with the constants above.
const String kPhoneText = u"(00:A0:B0:C0:D0:E0)";
const String kNewText = u"(00:A0:B0:C0:D0:E2)";

// Polls every 20 ms and gives up after about 5 s. The condition is tested before the clock, so one
// that already holds returns without a sleep.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// SetUp leaves the daemon empty and starts no stack; each test first arranges the daemon and then
// calls StartWithPhone or StartBluez, so the stack meets that state when it loads.
class MockPlugin : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ui::SetHostCommandHook([this](HWND, unsigned command) { posted_.push_back(command); });
    ASSERT_TRUE(mock_.Reset());
  }
  void TearDown() override {
    // The hook holds this fixture's pointer, so it is replaced before the fixture goes away.
    ui::SetHostCommandHook({});
    DialogTest::TearDown();
  }
  // The adapter and the phone it knows; then the plug-in's service thread.
  void StartWithPhone() {
    ASSERT_TRUE(mock_.AddAdapter());
    // The device belongs to hci0, so the adapter has to be there first.
    phone_ = mock_.AddDevice(kPhone, "Nokia 6230i", 0x5A020C);
    ASSERT_FALSE(phone_.empty());
    StartBluez(true);
  }
  void StartBluez(bool radio) {
    // The stack is made inside the factory that StartOn receives, and its change notice is passed
    // on to NotifyChanged. The radio argument goes with the daemon's state: true once an adapter
    // was added, false without one.
    StartOn([] { return wcl::bluez::MakeDaemonStack([] { wcl::CwclAPI::NotifyChanged(); }); }, radio);
  }
  // Takes a path with forward slashes and turns each into kSep before running the verb, so "/Add
  // Device" reaches the command with the host's separator.
  int Exec(const std::string& path, const char16_t* verb) {
    String p = FromUtf8(path);
    for (char16_t& c : p)
      if (c == u'/') c = kSep;
    return ExecuteCommand(kMainWindow, p, verb);
  }
  // The default "<missing>" tells an address that was never registered from one registered with an
  // empty name.
  std::string Registered(const String& address) {
    return ToUtf8(GetProfileString(u"Devices", address, u"<missing>", ini_));
  }
  // Fires the name timer until it stops by itself.
  static void AwaitNames(HeadlessSurface& ui) {
    // The 10 s limit keeps a name that never arrives from hanging the test; the check after the
    // loop then reports the timer still set. The sleep leaves the inquiry's thread time to deliver
    // the name.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (ui.TimerSet(CAddDeviceDlg::kNameTimer) && std::chrono::steady_clock::now() < end) {
      ui.Fire(CAddDeviceDlg::kNameTimer);
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(ui.TimerSet(CAddDeviceDlg::kNameTimer));
  }
  // Looks a device up by its address in the second column, since the name in the first may still
  // be empty. Answers -1 when no row has it.
  static int RowOf(HeadlessSurface& ui, const String& address) {
    const auto rows = ui.Rows(IDC_DEVICES);
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].size() > 1 && rows[i][1] == address) return static_cast<int>(i);
    return -1;
  }

  inline static HWND const kMainWindow = reinterpret_cast<HWND>(0x1234);
  MockBluez mock_;
  std::string phone_;
  std::vector<unsigned> posted_;
};

TEST_F(MockPlugin, AddDeviceRegistersTheKnownPhoneThenOneAFreshInquiryFindsWithALateName) {
  StartWithPhone();
  // One inquiry unit, 1.28 s, keeps the fresh discovery short; the same number shows up in the
  // call log checked at the end.
  WriteSetting("DiscoveryTimeout", "1");
  // Watching starts before the first dialog, yet nothing is played there: the quick look never
  // sets the adapter discovering. The first callback runs once Find Again starts the inquiry.
  InquiryWatch inquiry(
      [this](MockBluez& m) {
        // A signal strength is what marks a device as heard in this inquiry. The phone was added
        // without one, so it needs this to be listed by the fresh discovery.
        m.SetProperty(phone_, "RSSI", "dbus.Int16(-50)");
        m.AddDevice(kNew, "", 0x5A020C);
        m.SetProperty(DeviceOf(kNew), "RSSI", "dbus.Int16(-60)");
      },
      [](MockBluez& m) {
        // The delay counts from the end of the inquiry, so the dialog can list the device without
        // a name before the name arrives.
        std::this_thread::sleep_for(500ms);
        m.SetProperty(DeviceOf(kNew), "Name", "dbus.String('Late Phone')");
      });

  ui_.Script({[](HeadlessSurface& ui) {
    ASSERT_TRUE(ui.Fire(CAddDeviceDlg::kStartTimer));
    EXPECT_EQ(ui.Rows(IDC_DEVICES), (std::vector<std::vector<String>>{{u"Nokia 6230i", kPhoneText, u"Smartphone"}}));
    ui.Select(IDC_DEVICES, {0});
    ui.Click(IDC_ADD);
  }});
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  EXPECT_EQ(Registered(kPhoneText), "Nokia 6230i");
  ASSERT_NE(theApp.m_Connections.FindByName(u"Nokia 6230i"), nullptr);
  EXPECT_TRUE(mock_.Calls(wcl::bluez::test::kAdapterPath, "StartDiscovery").empty()) << "the first look is quick";

  ui_.Script({[](HeadlessSurface& ui) {
    ASSERT_TRUE(ui.Fire(CAddDeviceDlg::kStartTimer));
    ASSERT_TRUE(ui.Click(IDC_FIND_AGAIN));
    // The row number is kept while the names come in and is used again for the name check and the
    // selection, so the test also relies on the rows keeping their order.
    const int row = RowOf(ui, kNewText);
    ASSERT_GE(row, 0);
    EXPECT_EQ(ui.Rows(IDC_DEVICES)[static_cast<std::size_t>(row)][0], u"") << "not resolved yet";
    EXPECT_GE(RowOf(ui, kPhoneText), 0) << "heard again";
    // Add comes after the wait because the name in the list by then, Late Phone, is the one
    // expected in the registration.
    AwaitNames(ui);
    EXPECT_EQ(ui.Rows(IDC_DEVICES)[static_cast<std::size_t>(row)][0], u"Late Phone");
    ui.Select(IDC_DEVICES, {row});
    ui.Click(IDC_ADD);
  }});
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  EXPECT_EQ(Registered(kNewText), "Late Phone");
  // Each of the two dialogs opens with a quick look; the single fresh discovery is the click on
  // Find Again.
  EXPECT_EQ(calls_->Get(), (std::vector<std::string>{"quick discovery 1", "quick discovery 1", "fresh discovery 1"}));
  EXPECT_EQ(mock_.Calls(wcl::bluez::test::kAdapterPath, "StopDiscovery").size(), 1u);
  EXPECT_EQ(posted_, (std::vector<unsigned>{ui::kHostRereadSource, ui::kHostRereadSource}));
}

TEST_F(MockPlugin, DevicePropertiesPairWithThePinTheDialogShowsAndUnpair) {
  StartWithPhone();
  // Put into the list directly, without the Add Device dialog, so that "/Nokia 6230i" names a
  // device when the command runs.
  theApp.m_Connections.Add(kPhoneText, std::make_unique<CBTConnection>(kPhoneText, u"Nokia 6230i"));
  // What the user types on the phone: first a wrong PIN, then the one shown.
  std::vector<String> shown;
  // The PIN is not known before the dialog makes it up, so the daemon is scripted from inside the
  // pair call. On the first call shown holds one entry and the daemon expects 0000; on the second
  // it expects the PIN just passed in.
  calls_->on_pair = [&](const String& pin) {
    shown.push_back(pin);
    mock_.ScriptPinPairing(phone_, shown.size() == 1 ? "0000" : ToUtf8(pin));
  };
  ui_.Script({[&](HeadlessSurface& ui) {
                ASSERT_TRUE(ui.Fire(CPhonePropsDlg::kServicesTimer));
                // No SDP on the mock: the list stays empty, the state still shows.
                EXPECT_TRUE(ui.Rows(IDC_SERVICES).empty());
                EXPECT_EQ(ui.Text(IDC_STATUS), u"Nokia 6230i (not paired)");
                EXPECT_EQ(ui.Text(IDC_PAIR), u"Pair");
              },
              [&](HeadlessSurface& ui) {
                ui.Click(IDC_PAIR);
                EXPECT_EQ(ui.Text(IDC_STATUS), u"Nokia 6230i (not paired)") << "the wrong PIN";
                ui.Click(IDC_PAIR);
                EXPECT_EQ(ui.Text(IDC_STATUS), u"Nokia 6230i (paired)");
                EXPECT_EQ(ui.Text(IDC_PAIR), u"Unpair");
                EXPECT_EQ(ui.Text(IDC_PIN), u"");
                EXPECT_TRUE(mock_.Exists(phone_));
                // The same button now unpairs, as its text says; this third click adds "unpair" to
                // the log after the two pair calls.
                ui.Click(IDC_PAIR);
                EXPECT_EQ(ui.Text(IDC_STATUS), u"Nokia 6230i (not paired)");
                EXPECT_FALSE(mock_.Exists(phone_)) << "unpairing makes the daemon forget the device";
                ui.Click(ui::kIdCancel);
              }});
  EXPECT_EQ(Exec("/Nokia 6230i", u"properties"), wfx::kExecOk);
  // Must stop the test on a mismatch, because the next line reads both entries.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(calls_->Get(), (std::vector<std::string>{"pair " + ToUtf8(shown[0]), "pair " + ToUtf8(shown[1]), "unpair"}));
  EXPECT_TRUE(ui_.Boxes().empty()) << "no message for a failed pairing";

  // The code behind the empty list, asked directly.
  wcl::CwclBluetoothDevice phone;
  ASSERT_EQ(phone.SetAddress(kPhoneText), 0);
  wcl::CwclBluetoothServices list;
  // A non-zero code shows that the list was empty because the enumeration failed, not because the
  // phone offers no services.
  EXPECT_NE(phone.EnumServices(*layer_->GetRadio(), list, nullptr), 0);
}

TEST_F(MockPlugin, PlugInPropertiesShowTheAdapterSwitchVisibleAndKeepConnectable) {
  StartWithPhone();
  // Builds a dialog step for the expected visibility. The flag is captured by value because the
  // step runs later, after show has returned.
  const auto show = [](bool visible) {
    return [visible](HeadlessSurface& ui) {
      EXPECT_EQ(ui.Text(IDC_API), u"BlueZ");
      EXPECT_EQ(ui.Text(IDC_RADIO_NAME), u"tidewell-box");
      EXPECT_EQ(ui.Text(IDC_RADIO_ADDRESS), u"(00:01:02:03:04:05)");
      EXPECT_EQ(ui.Checked(IDC_VISIBLE), visible ? 1 : 0);
      EXPECT_EQ(ui.Checked(IDC_CONNECTABLE), 1) << "a powered adapter without the switch";
    };
  };
  // The clicks toggle what the first step saw: visible goes from off to on, connectable from on to
  // off.
  ui_.Script({show(false), [](HeadlessSurface& ui) {
                ui.Click(IDC_VISIBLE);
                ui.Click(IDC_CONNECTABLE);
                ui.Click(ui::kIdOk);
              }});
  EXPECT_EQ(Exec("/", u"properties"), wfx::kExecOk);
  // The log holds what was asked for, so "connectable off" appears even though the stack refuses
  // it. The second dialog shows the outcome: visible is checked, and connectable is still checked.
  EXPECT_EQ(calls_->Get(), (std::vector<std::string>{"visible on", "connectable off"}));
  // The daemon took one switch; the other it has not, and the kit says so.
  ui_.Script({show(true), [](HeadlessSurface& ui) { ui.Click(ui::kIdCancel); }});
  EXPECT_EQ(Exec("/", u"properties"), wfx::kExecOk);
  EXPECT_EQ(layer_->GetRadio()->SetConnectable(false), wcl::kSwitchNotSupported);
}

TEST_F(MockPlugin, WithoutAnAdapterTheCommandsSaySoUntilOneComes) {
  StartBluez(false);
  theApp.m_Connections.Add(kPhoneText, std::make_unique<CBTConnection>(kPhoneText, u"Nokia 6230i"));
  // Both commands answer kExecOk although they only put up a message, so the boxes are what shows
  // that no adapter was found.
  EXPECT_EQ(Exec("/Add Device", u"open"), wfx::kExecOk);
  EXPECT_EQ(Exec("/Nokia 6230i", u"properties"), wfx::kExecOk);
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  for (const auto& b : ui_.Boxes()) EXPECT_EQ(b.text, u"No bluetooth adapter found");
  // Unlike the other two, the plug-in's own properties open without an adapter and show N/A in the
  // radio fields.
  ui_.Script({[](HeadlessSurface& ui) {
    for (int id : {IDC_API, IDC_RADIO_NAME, IDC_RADIO_ADDRESS}) EXPECT_EQ(ui.Text(id), u"N/A");
    ui.Click(ui::kIdCancel);
  }});
  EXPECT_EQ(Exec("/", u"properties"), wfx::kExecOk);

  // The daemon reports the adapter: the service thread takes it as its radio.
  ASSERT_TRUE(mock_.AddAdapter());
  // The adapter is taken up on another thread, so the dialog is opened only after the radio is
  // present; sooner, it could still show N/A.
  EXPECT_TRUE(WaitFor([&] { return layer_->IsRadioPresent() == TRUE; }));
  ui_.Script({[](HeadlessSurface& ui) {
    EXPECT_EQ(ui.Text(IDC_RADIO_NAME), u"tidewell-box");
    ui.Click(ui::kIdCancel);
  }});
  EXPECT_EQ(Exec("/", u"properties"), wfx::kExecOk);
}

}  // namespace
}  // namespace tw::dialog_test
