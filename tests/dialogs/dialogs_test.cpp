// The three dialogs on the headless surface, against the emulated stack.
#include <gmock/gmock.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/message_box.h"

#include "dialogs/add_device_dlg.h"
#include "dialogs/obex_props_dlg.h"
#include "dialogs/phone_props_dlg.h"
#include "dialogs/dialog_support.h"
#include "dialogs/templates.h"
#include "connections/bt_connection.h"
#include "support/file_version_info.h"
#include "support/version_block_writer.h"
#include "tests/dialogs/dialog_harness.h"

namespace tw::dialog_test {
namespace {

using namespace dlg;
using namespace std::chrono_literals;
using ui::HeadlessSurface;
using ::testing::ElementsAre;

// Plays the user in the Add Device, device properties and plug-in properties dialogs, and checks
// the helpers for PINs, titles, integers, stack names and templates on their own. Each fixture's
// Run() queues the steps, builds the dialog, hands it the layer or connection and returns
// DoModal's result. The steps run inside that call, in order, and fire the timers themselves. A
// dialog still open after the last step is closed with kIdCancel. Afterwards ui_ holds the boxes,
// beeps and log, where Logged() looks for an exact line, and calls_ holds what reached the stack.
bool Logged(const HeadlessSurface& ui, const std::string& line) {
  for (const auto& l : ui.Log())
    if (l == line) return true;
  return false;
}

// ---------------------------------------------------------------- Add Device

class AddDeviceTest : public DialogTest {
 protected:
  int Run(std::vector<HeadlessSurface::Step> steps) {
    ui_.Script(std::move(steps));
    // Kept in a member, because the picked name and address are read from the dialog after DoModal
    // has returned.
    dlg_ = std::make_unique<CAddDeviceDlg>();
    dlg_->m_pLayer = layer_.get();
    return dlg_->DoModal();
  }
  std::unique_ptr<CAddDeviceDlg> dlg_;
};

TEST_F(AddDeviceTest, FirstDiscoveryIsQuickAndSilentFindAgainIsFreshWithRowAndBeep) {
  AddDevice("Alpha", 1);
  // This class of device differs from AddDevice's default, so the two rows must show different
  // types.
  AddDevice("Beta", 2, 0x000104);
  Start();
  WriteSetting("DiscoveryTimeout", "3");
  std::vector<std::vector<String>> first, again;
  std::string adapter;
  const int r = Run({
      [&](HeadlessSurface& ui) {
        EXPECT_EQ(ui.Text(IDC_TIMEOUT), u"3");
        EXPECT_EQ(ui.TimerPeriod(CAddDeviceDlg::kStartTimer), 100u);
        EXPECT_TRUE(ui.Rows(IDC_DEVICES).empty()) << "nothing is found before the start timer";
        adapter = ToUtf8(ui.Text(IDC_ADAPTER_LINE));
        // A failed ASSERT inside a step leaves that step alone. The dialog goes on with the next
        // one, and the test carries on after Run().
        ASSERT_TRUE(ui.Fire(CAddDeviceDlg::kStartTimer));
        EXPECT_FALSE(ui.TimerSet(CAddDeviceDlg::kStartTimer)) << "one shot";
        first = ui.Rows(IDC_DEVICES);
        EXPECT_EQ(ui.Beeps(), 0);
        // The row that tells of the search belongs to "find again"; the first search shows no more
        // than the wait cursor.
        EXPECT_FALSE(Logged(ui, "repaint 1001: Looking around..."));
        EXPECT_TRUE(Logged(ui, "wait on"));
        EXPECT_FALSE(ui.Waiting());
      },
      [&](HeadlessSurface& ui) {
        // Empties the log, so that front() and back() below speak of this click. Typing adds no
        // line of its own, since the first entry must be "wait on".
        ui.ForgetLog();
        ASSERT_TRUE(ui.Type(IDC_TIMEOUT, u"7"));
        ASSERT_TRUE(ui.Click(IDC_FIND_AGAIN));
        again = ui.Rows(IDC_DEVICES);
        EXPECT_EQ(ui.Log().front(), "wait on");
        EXPECT_TRUE(Logged(ui, "repaint 1001: Looking around..."));
        EXPECT_EQ(ui.Log().back(), "wait off") << "the beep comes before the cursor returns";
        // Counted from the start of the dialog: the first discovery made no sound, so this one
        // beep belongs to the second.
        EXPECT_EQ(ui.Beeps(), 1);
      },
      [](HeadlessSurface& ui) { ui.Click(ui::kIdCancel); },
  });
  EXPECT_EQ(r, ui::kIdCancel);
  // The last step cancels by itself, so the result is that click's and not the surface closing a
  // forgotten dialog.
  EXPECT_FALSE(ui_.ScriptRanOut());
  EXPECT_EQ(adapter, "Host: Tidewell Emulated Adapter (00:00:DE:C0:DE:01); API: Emulated");
  ASSERT_EQ(first.size(), 2u);
  // The type text is taken from the row itself, as its wording does not matter here; the check
  // below compares it with Beta's.
  EXPECT_EQ(first[0], (std::vector<String>{u"Alpha", AddrText(1), first[0][2]}));
  EXPECT_EQ(first[1][0], u"Beta");
  EXPECT_EQ(first[1][1], AddrText(2));
  EXPECT_NE(first[0][2], first[1][2]) << "device types come from each class of device";
  EXPECT_EQ(again, first);
  // The first search uses the stored 3, the second the 7 typed into the open dialog.
  EXPECT_THAT(calls_->Get(), ElementsAre("quick discovery 3", "fresh discovery 7"));
  EXPECT_TRUE(ui_.Boxes().empty());

  // The typed time-out lived only as long as the dialog.
  EXPECT_EQ(Setting("DiscoveryTimeout"), "3");
  Run({[](HeadlessSurface& ui) { EXPECT_EQ(ui.Text(IDC_TIMEOUT), u"3"); }});
}

TEST_F(AddDeviceTest, ColumnsAndTimeoutDefault) {
  Start();
  Run({[](HeadlessSurface& ui) {
    const auto cols = ui.Columns(IDC_DEVICES);
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].heading, u"Name");
    EXPECT_EQ(cols[1].heading, u"Address");
    EXPECT_EQ(cols[1].width, 120);
    EXPECT_EQ(cols[2].heading, u"Device Type");
    EXPECT_TRUE(ui.ExStyle(IDC_DEVICES) & ui::kLvsExFullRowSelect);
    // No time-out was written before this run, so the 5 is the default of the dialog.
    EXPECT_EQ(ui.Text(IDC_TIMEOUT), u"5") << "missing key";
  }});
  EXPECT_EQ(Setting("DiscoveryTimeout"), "<missing>") << "this dialog never writes the key";
}

TEST_F(AddDeviceTest, NameTimerFillsLateNamesAndStops) {
  // The name comes 300 ms late, so the discovery has to list this device before it is known.
  AddDevice("Late", 1).name_delay_ms = 300;
  AddDevice("Early", 2);
  Start();
  Run({[&](HeadlessSurface& ui) {
    ASSERT_TRUE(ui.Fire(CAddDeviceDlg::kStartTimer));
    auto rows = ui.Rows(IDC_DEVICES);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], u"");
    EXPECT_EQ(rows[0][1], AddrText(1)) << "address and type show while the name is missing";
    EXPECT_FALSE(rows[0][2].empty());
    ASSERT_TRUE(ui.TimerSet(CAddDeviceDlg::kNameTimer));
    EXPECT_EQ(ui.TimerPeriod(CAddDeviceDlg::kNameTimer), 500u);
    // Ticks until the name is known: the timer stops by itself.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The deadline bounds the loop. If the timer is still set after ten seconds, the check behind
    // the loop fails.
    while (ui.TimerSet(CAddDeviceDlg::kNameTimer) && std::chrono::steady_clock::now() < end) {
      ui.Fire(CAddDeviceDlg::kNameTimer);
      // The name arrives in real time, so the loop has to let some pass. Firing by hand saves
      // waiting for the timer's own period of 500 ms.
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(ui.TimerSet(CAddDeviceDlg::kNameTimer));
    // The late name fills its own row 0, and the order of the rows stays as it was.
    EXPECT_THAT(Column(ui.Rows(IDC_DEVICES), 0), ElementsAre(u"Late", u"Early"));
  }});
}

TEST_F(AddDeviceTest, ZeroDevicesIsOnePlaceholderRowThatCannotBePicked) {
  Start();
  const int r = Run({[](HeadlessSurface& ui) {
    ASSERT_TRUE(ui.Fire(CAddDeviceDlg::kStartTimer));
    EXPECT_EQ(ui.Rows(IDC_DEVICES), (std::vector<std::vector<String>>{{u"No Devices found", u"", u""}}));
    EXPECT_FALSE(ui.TimerSet(CAddDeviceDlg::kNameTimer));
    // Both ways of picking are tried on the placeholder, and each must answer with a box of its
    // own, hence the two boxes counted below.
    ui.Select(IDC_DEVICES, {0});
    ui.Click(IDC_ADD);
    ui.DoubleClick(IDC_DEVICES, 0);
    EXPECT_TRUE(ui.Open());
  }});
  // Neither attempt closed the dialog, so this is the cancel that follows a script with no steps
  // left.
  EXPECT_EQ(r, ui::kIdCancel);
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  for (const auto& b : ui_.Boxes()) {
    EXPECT_EQ(b.text, u"Select device to add");
    EXPECT_EQ(b.flags, kMbOk | kMbIconInformation);
  }
  // Both stay empty, so a caller cannot mistake the placeholder's text for a device name.
  EXPECT_EQ(dlg_->m_strName, u"");
  EXPECT_EQ(dlg_->m_strAddress, u"");
}

TEST_F(AddDeviceTest, PickingRows) {
  AddDevice("Alpha", 1);
  AddDevice("Beta", 2);
  AddDevice("Gamma", 3);
  Start();
  struct Case {
    const char* what;
    std::function<void(HeadlessSurface&)> pick;
    int boxes;  // "Select device to add" before the pick that ends it
    const char16_t* name;
    int address;
  };
  // Row r holds the device with address r + 1. Selecting rows 2 and 1 makes Add take row 1, which
  // is Beta with address 2.
  const Case cases[] = {
      {"several selected: Add takes the lowest", [](HeadlessSurface& ui) {
         ui.Select(IDC_DEVICES, {2, 1});
         ui.Click(IDC_ADD);
       }, 0, u"Beta", 2},
      {"nothing selected, then a double-click", [](HeadlessSurface& ui) {
         ui.Click(IDC_ADD);
         EXPECT_TRUE(ui.Open());
         ui.DoubleClick(IDC_DEVICES, 2);
       }, 1, u"Gamma", 3},
      {"a double-click on no row keeps the dialog open", [](HeadlessSurface& ui) {
         ui.DoubleClick(IDC_DEVICES, -1);
         EXPECT_TRUE(ui.Open());
         ui.Select(IDC_DEVICES, {0});
         ui.Click(IDC_ADD);
       }, 1, u"Alpha", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ui_ collects boxes over all cases, so each one is judged by how many it adds.
    const std::size_t before = ui_.Boxes().size();
    // The first step fills the list, since each case opens a new dialog whose list starts out
    // empty.
    const int r = Run({[](HeadlessSurface& ui) { ui.Fire(CAddDeviceDlg::kStartTimer); }, c.pick});
    EXPECT_EQ(r, ui::kIdOk);
    EXPECT_EQ(ui_.Boxes().size() - before, static_cast<std::size_t>(c.boxes));
    EXPECT_EQ(dlg_->m_strName, c.name);
    EXPECT_EQ(dlg_->m_strAddress, AddrText(c.address));
  }
}

TEST_F(AddDeviceTest, ATimeoutThatIsNoIntegerIsReportedAndTheLastOneUsed) {
  AddDevice("Alpha", 1);
  Start();
  Run({[](HeadlessSurface& ui) {
    ui.Fire(CAddDeviceDlg::kStartTimer);
    ui.Type(IDC_TIMEOUT, u"12x");
    ui.Click(IDC_FIND_AGAIN);
    EXPECT_TRUE(ui.Open());
  }});
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, u"Enter an integer.");
  // "12x" is refused, so the second search falls back to 5, the last time-out that was valid.
  // Neither 12 nor 0 may reach the stack.
  EXPECT_THAT(calls_->Get(), ElementsAre("quick discovery 5", "fresh discovery 5"));
  EXPECT_EQ(ui_.Beeps(), 1) << "the discovery still ran";
}

// --------------------------------------------------------- Device properties

class PhonePropsTest : public DialogTest {
 protected:
  wcl::EmulatedDevice& AddPhone(bool paired) {
    auto& d = AddDevice("Phone", 1);
    d.paired = paired;
    auto service = [](const char16_t* name, const char16_t* comment) {
      wcl::EmulatedService s;
      s.record.name = name;
      s.record.comment = comment;
      s.record.service_class = wcl::kObexFileTransferClass;
      return s;
    };
    // The middle service has an empty name and must be left out, so three services make two rows.
    d.services = {service(u"OBEX File Transfer", u"Files"), service(u"", u"nameless"),
                  service(u"Dial-up Networking", u"Modem")};
    return d;
  }
  int Run(std::vector<HeadlessSurface::Step> steps) {
    ui_.Script(std::move(steps));
    // The dialog gets a plain pointer, so the connection is held by the fixture and outlives it.
    // Each Run() starts with a new one.
    connection_ = std::make_unique<CBTConnection>(AddrText(1), u"Phone");
    CPhonePropsDlg dlg;
    dlg.m_pConnection = connection_.get();
    return dlg.DoModal();
  }
  std::unique_ptr<CBTConnection> connection_;
};

TEST_F(PhonePropsTest, FirstRefreshAfterTheTimerSkipsNamelessServices) {
  AddPhone(false);
  Start();
  Run({[](HeadlessSurface& ui) {
         EXPECT_EQ(ui.Title(), u"Phone properties");
         EXPECT_EQ(ui.Text(IDC_STATUS), u"Phone");
         // Until the first refresh the dialog does not know whether the phone is paired, so the
         // button offers neither action.
         EXPECT_EQ(ui.Text(IDC_PAIR), u"...");
         EXPECT_TRUE(ui.Rows(IDC_SERVICES).empty());
         EXPECT_EQ(ui.TimerPeriod(CPhonePropsDlg::kServicesTimer), 100u);
         ASSERT_TRUE(ui.Fire(CPhonePropsDlg::kServicesTimer));
         EXPECT_FALSE(ui.TimerSet(CPhonePropsDlg::kServicesTimer));
         EXPECT_EQ(ui.Rows(IDC_SERVICES), (std::vector<std::vector<String>>{{u"OBEX File Transfer", u"Files"},
                                                                            {u"Dial-up Networking", u"Modem"}}));
         EXPECT_TRUE(Logged(ui, "repaint 1009: Enumerating services..."));
         EXPECT_EQ(ui.Text(IDC_PAIR), u"Pair");
         EXPECT_EQ(ui.Text(IDC_STATUS), u"Phone (not paired)");
         EXPECT_EQ(ui.Beeps(), 1);
         // "Comment" has seven letters: 7 * 6 + 12 = 54. The heading is longer than the texts
         // below it, "Files" and "Modem", so it decides the width.
         EXPECT_EQ(ui.Columns(IDC_SERVICES)[1].width, static_cast<int>(std::u16string_view(u"Comment").size()) * 6 + 12)
             << "column 1 sized to its heading";
       },
       [](HeadlessSurface& ui) {
         ui.Click(IDC_REFRESH);
         // Each refresh beeps once, the one from the timer and the one from the button alike.
         EXPECT_EQ(ui.Beeps(), 2);
         EXPECT_EQ(ui.Rows(IDC_SERVICES).size(), 2u);
       }});
  // Reading the services changes nothing in the stack, so the spy has logged no call.
  EXPECT_TRUE(calls_->Get().empty());
}

TEST_F(PhonePropsTest, PinShowsOnlyWhilePairingAndTextsFollowTheState) {
  AddPhone(false);
  Start();
  std::vector<String> pins_shown;
  // Runs inside the pairing call, the one moment at which the PIN is on show. After the click has
  // returned the field is empty again, so a step could not see it.
  calls_->on_pair = [&](const String& pin) {
    pins_shown.push_back(ui_.Text(IDC_PIN));
    EXPECT_TRUE(ui_.Waiting());
    EXPECT_EQ(ui_.Log().back(), "repaint 1025: " + ToUtf8(pin)) << "drawn before the call blocks";
  };
  Run({[](HeadlessSurface& ui) { ui.Fire(CPhonePropsDlg::kServicesTimer); },
       [](HeadlessSurface& ui) {
         // The same button is clicked three times and acts on the state it finds: pair, unpair,
         // pair. That makes three stack calls but two PINs.
         ui.Click(IDC_PAIR);
         EXPECT_EQ(ui.Text(IDC_PIN), u"");
         EXPECT_EQ(ui.Text(IDC_PAIR), u"Unpair");
         EXPECT_EQ(ui.Text(IDC_STATUS), u"Phone (paired)");
         ui.Click(IDC_PAIR);
         EXPECT_EQ(ui.Text(IDC_PAIR), u"Pair");
         EXPECT_EQ(ui.Text(IDC_STATUS), u"Phone (not paired)");
         ui.Click(IDC_PAIR);
       }});
  const auto calls = calls_->Get();
  // An ASSERT, because the entries are read by index below.
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(pins_shown.size(), 2u);
  for (const String& pin : pins_shown) {
    ASSERT_EQ(pin.size(), 4u);
    for (char16_t c : pin) EXPECT_TRUE(c >= u'0' && c <= u'9');
    // A PIN lies between 1000 and 9999, so it has four digits without a leading zero.
    EXPECT_NE(pin[0], u'0');
  }
  EXPECT_EQ(calls[0], "pair " + ToUtf8(pins_shown[0]));
  EXPECT_EQ(calls[1], "unpair");
  // The one beep comes from the refresh in the first step.
  EXPECT_EQ(ui_.Beeps(), 1) << "pairing plays no sound";
}

TEST(PairingPin, FourDigitsSpreadOverTheRange) {
  std::set<String> seen;
  for (int i = 0; i < 200; ++i) {
    const auto pin = MakePairingPin();
    // The result can be empty, so it is checked before it is dereferenced.
    ASSERT_TRUE(pin);
    ASSERT_EQ(pin->size(), 4u);
    // These compare text, not numbers. With the length already known to be four, the order of
    // digit strings is the order of their values.
    ASSERT_GE(*pin, u"1000");
    ASSERT_LE(*pin, u"9999");
    seen.insert(*pin);
  }
  // 200 draws make 19900 pairs, and 19900 / 9000 is about 2.2 expected repeats. The limit of 150
  // therefore leaves a wide margin for chance.
  EXPECT_GT(seen.size(), 150u) << "200 draws from 9000 PINs rarely repeat";
}

// --------------------------------------------------------- Plug-in properties

TEST(PropertiesTitle, MajorAndBuildNumberWithTheSpecialBuild) {
  struct Case {
    WORD v[4];
    const char16_t* special;
    const char16_t* title;
  };
  const Case cases[] = {
      {{1, 0, 0, 14}, u"", u"Tidewell Properties (v1.14)"},
      {{1, 2, 3, 14}, u"", u"Tidewell Properties (v1.14)"},
      {{2, 0, 0, 7}, u"beta", u"Tidewell Properties (v2.7(beta))"},
  };
  for (const auto& c : cases) {
    VersionResource r;
    r.fixed = MakeFixedFileInfo(c.v[0], c.v[1], c.v[2], c.v[3]);
    r.tables = {{0x0409, 0x04B0, {{u"FileVersion", u"x"}, {u"SpecialBuild", c.special}}}};
    // Names the table above: the low word 0x0409 is its language and the high word 0x04B0 its code
    // page.
    r.translations = std::vector<DWORD>{0x04B00409u};
    CFileVersionInfo info;
    ASSERT_TRUE(info.CreateFromBlock(VersionBlock(WriteVersionBlock(r)), 0x0409));
    EXPECT_EQ(PropertiesTitle(info), c.title);
  }
}

class ObexPropsTest : public DialogTest {
 protected:
  int Run(std::vector<HeadlessSurface::Step> steps) {
    ui_.Script(std::move(steps));
    // A local will do here, since the tests read nothing from the dialog afterwards; its effects
    // show in calls_ and in the settings file.
    COBEXPropsDlg dlg;
    dlg.m_pLayer = layer_.get();
    return dlg.DoModal();
  }
};

TEST_F(ObexPropsTest, ShowsTheAdapterAndKit) {
  Start();
  Run({[](HeadlessSurface& ui) {
    // rfind with position 0 can match at the very start only, so this tests a prefix and leaves
    // the version number open.
    EXPECT_EQ(ui.Title().rfind(u"Tidewell Properties (v", 0), 0u);
    EXPECT_EQ(ui.Text(IDC_API), u"Emulated");
    EXPECT_EQ(ui.Text(IDC_RADIO_NAME), u"Tidewell Emulated Adapter");
    EXPECT_EQ(ui.Text(IDC_RADIO_ADDRESS), u"(00:00:DE:C0:DE:01)");
    // The adapter starts with both switches on. That is why switching them in the tests below
    // sends "off" to the stack.
    EXPECT_EQ(ui.Checked(IDC_VISIBLE), 1);
    EXPECT_EQ(ui.Checked(IDC_CONNECTABLE), 1);
    EXPECT_EQ(ui.Text(IDC_KIT_LINE).rfind(u"WCL ", 0), 0u);
    EXPECT_EQ(ui.Text(IDC_TIMEOUT), u"5");
  }});
}

TEST_F(ObexPropsTest, OkAppliesOnlyChangesVisibleFirstAndStoresTheTimeout) {
  Start();
  struct Case {
    const char* what;
    std::function<void(HeadlessSurface&)> edit;
    int end;  // the button pressed
    std::vector<std::string> calls;
    const char* stored;
  };
  // The cases share one layer and one settings file, so their order matters. OK without changes
  // stores the default 5; the second case stores " 8 " without its spaces, and that 8 is what the
  // last two find and keep. In the third, connectable is clicked first, yet visible reaches the
  // stack first.
  const Case cases[] = {
      {"OK without changes", [](HeadlessSurface&) {}, ui::kIdOk, {}, "5"},
      {"a switch toggled twice", [](HeadlessSurface& ui) {
         ui.Click(IDC_VISIBLE);
         ui.Click(IDC_VISIBLE);
         ui.Type(IDC_TIMEOUT, u" 8 ");
       }, ui::kIdOk, {}, "8"},
      {"both switched", [](HeadlessSurface& ui) {
         ui.Click(IDC_CONNECTABLE);
         ui.Click(IDC_VISIBLE);
       }, ui::kIdOk, {"visible off", "connectable off"}, "8"},
      {"cancel drops the changes", [](HeadlessSurface& ui) {
         ui.Click(IDC_VISIBLE);
         ui.Type(IDC_TIMEOUT, u"20");
       }, ui::kIdCancel, {}, "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the calls of the previous case, so that each list below stands for one dialog.
    calls_->calls.clear();
    const int end = c.end;
    EXPECT_EQ(Run({c.edit, [end](HeadlessSurface& ui) { ui.Click(end); }}), c.end);
    // A switch is compared with its state at opening, so toggling it twice counts as no change and
    // sends nothing.
    EXPECT_EQ(calls_->Get(), c.calls);
    EXPECT_EQ(Setting("DiscoveryTimeout"), c.stored);
  }
}

TEST_F(ObexPropsTest, EnterAnIntegerKeepsTheDialogOpenAndAppliesNothing) {
  Start();
  // The switch is changed before the bad time-out is typed. OK must refuse the input before it
  // applies anything, so the stack has seen no call when the step ends.
  const int r = Run({[this](HeadlessSurface& ui) {
                       ui.Click(IDC_VISIBLE);
                       ui.Type(IDC_TIMEOUT, u"soon");
                       ui.Click(ui::kIdOk);
                       EXPECT_TRUE(ui.Open());
                       EXPECT_TRUE(calls_->Get().empty());
                     },
                     [](HeadlessSurface& ui) {
                       ui.Type(IDC_TIMEOUT, u"9");
                       ui.Click(ui::kIdOk);
                     }});
  EXPECT_EQ(r, ui::kIdOk);
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, u"Enter an integer.");
  // The switch kept its changed state while the dialog stayed open, so the second OK applies it
  // together with the new time-out.
  EXPECT_EQ(calls_->Get(), std::vector<std::string>{"visible off"});
  EXPECT_EQ(Setting("DiscoveryTimeout"), "9");
}

TEST_F(ObexPropsTest, WithoutARadioNotAvailableAndDisabledSwitches) {
  Start(false);
  const int r = Run({[](HeadlessSurface& ui) {
    for (int id : {IDC_API, IDC_RADIO_NAME, IDC_RADIO_ADDRESS}) EXPECT_EQ(ui.Text(id), u"N/A");
    EXPECT_FALSE(ui.Enabled(IDC_VISIBLE));
    EXPECT_FALSE(ui.Enabled(IDC_CONNECTABLE));
    // A disabled control refuses the click and reports false, so its check mark stays at 0.
    EXPECT_FALSE(ui.Click(IDC_VISIBLE));
    EXPECT_EQ(ui.Checked(IDC_VISIBLE), 0);
    ui.Type(IDC_TIMEOUT, u"11");
    ui.Click(ui::kIdOk);
  }});
  EXPECT_EQ(r, ui::kIdOk);
  // The time-out is a setting of the plug-in and not of the radio, so OK stores it even with no
  // adapter present.
  EXPECT_EQ(Setting("DiscoveryTimeout"), "11");
}

// ---------------------------------------------------------------- The layer

TEST(IntegerExchange, WhatCountsAsAnInteger) {
  struct Case {
    const char16_t* text;
    bool ok;
    int value;
  };
  // Spaces around the number are fine, but not within it, and a sign needs a digit after it. The
  // limits are those of int: 2147483647 passes and one more fails. The smallest int is written as
  // a subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {{u"5", true, 5},          {u"  -12 ", true, -12}, {u"+3", true, 3},
                        {u"", false, 0},          {u" ", false, 0},       {u"12x", false, 0},
                        {u"1 2", false, 0},       {u"-", false, 0},       {u"2147483647", true, 2147483647},
                        {u"2147483648", false, 0}, {u"-2147483648", true, -2147483647 - 1},
                        {u"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    // 77 is none of the expected values, so it shows whether a refused text leaves the output as
    // it was.
    int v = 77;
    EXPECT_EQ(ui::ParseInteger(c.text, v), c.ok) << ToUtf8(c.text);
    EXPECT_EQ(v, c.ok ? c.value : 77) << ToUtf8(c.text);
  }
}

TEST(StackNames, EveryStackTheKitReportsHasItsName) {
  // 6 and -1 lie just outside the known range at either end and must give "Unknown" rather than
  // read past a table.
  const struct {
    int api;
    const char16_t* name;
  } cases[] = {{0, u"BlueSoleil"}, {1, u"Microsoft"}, {2, u"Toshiba"}, {3, u"WidComm"},
               {4, u"BlueZ"},      {5, u"Emulated"},  {6, u"Unknown"}, {-1, u"Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(dlg::StackName(c.api), c.name) << c.api;
}

TEST(DialogTemplates, IdsAreUniqueAndInsideTheDialog) {
  for (const auto* t : {&AddDeviceTemplate(), &PhonePropsTemplate(), &ObexPropsTemplate()}) {
    SCOPED_TRACE(ToUtf8(t->caption));
    std::set<int> ids;
    for (const auto& c : t->controls) {
      // Controls without an id of their own share kNoId, so they are left out of the uniqueness
      // check.
      if (c.id != ui::kNoId) {
        // insert() reports false when the id is already in the set, which is a duplicate within
        // the same template; the set is new for each one.
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
      }
      // A control may touch the right or bottom edge of the dialog but not pass it.
      EXPECT_LE(c.rect.x + c.rect.width, t->width);
      EXPECT_LE(c.rect.y + c.rect.height, t->height);
    }
  }
}

}  // namespace
}  // namespace tw::dialog_test
