/*
 * Drives a BluezStack against FakeBluez, a daemon held in memory, and checks return codes, outputs
 * and the log of calls the daemon received. A test fills the fake's adapters and devices, builds a
 * stack from Clients that all point at the fake, and then calls the stack as the kit would. Tests
 * about links, timing or the agent replace single members of the Clients before the stack takes
 * them, so such a change has to come before construction. One test leaves the fake out and asks
 * for the real daemon's stack with no bus to reach.
 */
#include "kit/stacks/bluez/bluez_stack.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "kit/transport/pipe.h"
#include "kit/wcl_errors.h"
#include "tests/kit_bluez/fake_bluez.h"

namespace wcl::bluez {
namespace {

using testing::FakeBluez;

// The twelve hex digits are the six octets in reading order, so this is 00:A0:B0:C0:D0:E0. The
// three addresses ascend in the last octet only, which also fixes the order of their device paths
// in the fake's map.
constexpr BtAddress kPhone = 0x00A0B0C0D0E0ull;
constexpr BtAddress kOther = 0x00A0B0C0D0E1ull;
constexpr BtAddress kNew = 0x00A0B0C0D0E2ull;

struct BluezStackTest : ::testing::Test {
  std::shared_ptr<FakeBluez> bus = std::make_shared<FakeBluez>();
  std::unique_ptr<BluezStack> stack;
  // The clients share ownership of the fake, so a stack keeps the one it was made with. A test
  // that assigns a new bus must call this again, or the stack goes on talking to the old daemon.
  void Make() { stack = std::make_unique<BluezStack>(bus->MakeClients(bus)); }
  // Compares whole log entries: "Pair" matches only the bare entry, and a removal must be spelled
  // with its device path. The log is read without the fake's lock, so call this when no other
  // thread uses the fake.
  bool Called(const std::string& what) { return std::count(bus->calls.begin(), bus->calls.end(), what) > 0; }
};

TEST_F(BluezStackTest, WithoutDaemonOrAdapterEveryCallAnswersAKitCode) {
  // The adapter list stays empty in both rounds. In the first the fake itself returns the code
  // from its calls; in the second it answers kOk with no adapters, and the stack has to turn the
  // empty list into kTransportNotAvailable.
  for (int code : {static_cast<int>(kApiNotAvailable), static_cast<int>(kTransportNotAvailable)}) {
    SCOPED_TRACE(code);
    bus->fail = code == kApiNotAvailable ? code : kOk;  // no daemon; or a daemon without adapter
    Make();
    EXPECT_FALSE(stack->HasRadio());
    String name;
    BtAddress a;
    bool on;
    std::vector<BtAddress> found;
    std::vector<ServiceRecord> services;
    EXPECT_EQ(stack->RadioName(&name), code);
    EXPECT_EQ(stack->RadioAddress(&a), code);
    EXPECT_EQ(stack->GetDiscoverable(&on), code);
    EXPECT_EQ(stack->SetConnectable(true), code);
    EXPECT_EQ(stack->Discover(1, false, &found), code);
    EXPECT_EQ(stack->Services(kPhone, nullptr, &services), code);
    EXPECT_EQ(stack->Pair(kPhone, u"1234"), code);
    std::unique_ptr<tw::transport::Stream> link;
    // MakeClients sets no link function, so this code has to come from the adapter check and not
    // from an attempt to connect.
    EXPECT_EQ(stack->OpenLink(kPhone, kObexFileTransferClass, &link), code);
  }
}

TEST(BluezStackOnSystemBus, LoadsWithoutABusAndReportsNoRadio) {
  // A bus address where nobody listens, as on a machine without D-Bus.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tidewell-no-bus", 1);
  // The variable must be set before this call, because the bus library reads it when it connects.
  // The null argument is the change callback, which may be left out.
  auto stack = MakeDaemonStack(nullptr);
  ASSERT_TRUE(stack);
  EXPECT_FALSE(stack->HasRadio());
  String name;
  EXPECT_EQ(stack->RadioName(&name), kApiNotAvailable);
  bool paired = true;
  EXPECT_EQ(stack->Pair(kPhone, u"1234"), kApiNotAvailable);
  // Only failure is required here; which code comes back is left open, unlike for the calls above.
  EXPECT_NE(stack->Paired(kPhone, &paired), kOk);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(BluezStackTest, RadioPropertiesAndTheConnectableSwitch) {
  bus->adapters = {FakeBluez::Hci0()};
  auto second = FakeBluez::Hci0();
  second.path = "/org/bluez/hci1";
  second.name = "second";
  // Puts hci1 in front of hci0, so a stack that simply took the first entry of the list would
  // answer "second" below.
  bus->adapters.insert(bus->adapters.begin(), second);
  Make();
  ASSERT_TRUE(stack->HasRadio());
  String name;
  BtAddress a = 0;
  ASSERT_EQ(stack->RadioName(&name), kOk);
  EXPECT_EQ(name, u"tidewell-box");  // the first adapter by path
  ASSERT_EQ(stack->RadioAddress(&a), kOk);
  EXPECT_EQ(a, 0x001122334455ull);
  bool on = true;
  ASSERT_EQ(stack->SetDiscoverable(true), kOk);
  ASSERT_EQ(stack->GetDiscoverable(&on), kOk);
  EXPECT_TRUE(on);

  // A daemon without the Connectable property: the powered state, no switch.
  ASSERT_EQ(stack->GetConnectable(&on), kOk);
  EXPECT_TRUE(on);
  // The fake answers kSwitchNotSupported to Connectable while the adapter lacks it, so this kOk is
  // the stack's own: asking for the state that already holds succeeds, and only switching off is
  // refused.
  EXPECT_EQ(stack->SetConnectable(true), kOk);
  EXPECT_EQ(stack->SetConnectable(false), kSwitchNotSupported);
  // One that has it.
  for (auto& ad : bus->adapters) ad.connectable = true;
  EXPECT_EQ(stack->SetConnectable(false), kOk);
  // The adapter is still powered, so false shows that the property, once present, takes precedence
  // over the powered state.
  ASSERT_EQ(stack->GetConnectable(&on), kOk);
  EXPECT_FALSE(on);
}

TEST_F(BluezStackTest, QuickDiscoveryListsKnownDevicesOfTheAdapterWithoutInquiry) {
  bus->adapters = {FakeBluez::Hci0()};
  bus->Add(kPhone);
  // The fake's Devices returns both entries, so the stack has to filter by each device's adapter.
  bus->Add(kOther, "/org/bluez/hci1");  // another adapter's
  Make();
  std::vector<BtAddress> found;
  ASSERT_EQ(stack->Discover(10, true, &found), kOk);
  EXPECT_EQ(found, std::vector<BtAddress>{kPhone});
  EXPECT_FALSE(Called("StartDiscovery"));
}

TEST_F(BluezStackTest, FreshDiscoveryFindsWhatTheInquiryHeardAndNamesArriveLate) {
  bus->adapters = {FakeBluez::Hci0()};
  bus->Add(kPhone).in_range = true;
  bus->Add(kOther);  // known, out of range
  Make();
  // Five units of the fake's 20 ms make an inquiry of about 100 ms, so 30 ms falls inside it. The
  // fake marks as seen only devices in range at the start; this one counts because it was not
  // known before.
  std::thread appear([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Add takes no lock itself, and the stack may be reading the device map from the test's thread
    // at this moment.
    std::lock_guard<std::mutex> g(bus->lock);
    bus->Add(kNew);  // a device the daemon creates while the inquiry runs
  });
  std::vector<BtAddress> found;
  ASSERT_EQ(stack->Discover(5, false, &found), kOk);
  appear.join();
  // kOther is known to the daemon but was not heard, so a fresh discovery leaves it out where a
  // quick one would list it.
  EXPECT_EQ(found, (std::vector<BtAddress>{kPhone, kNew}));
  // Comparing the whole log fixes the order too: the filter is set before the inquiry starts, and
  // the inquiry is stopped exactly once. The fake does not log reads.
  EXPECT_EQ(bus->calls, (std::vector<std::string>{"SetDiscoveryFilter bredr", "StartDiscovery", "StopDiscovery"}));

  // Starts non-empty, so the check shows that the stack clears the output for a nameless device.
  // That case is kOk with an empty name, while an unknown address gives kNotFound.
  String name = u"x";
  ASSERT_EQ(stack->DeviceName(kNew, &name), kOk);
  EXPECT_EQ(name, u"");  // not resolved yet
  bus->devices[DevicePath("/org/bluez/hci0", kNew)].state.name = "Nokia 6230i";
  ASSERT_EQ(stack->DeviceName(kNew, &name), kOk);
  EXPECT_EQ(name, u"Nokia 6230i");
  EXPECT_EQ(stack->DeviceName(0x1, &name), kNotFound);
}

TEST_F(BluezStackTest, AdapterRemovedDuringDiscoveryEndsItAtOnce) {
  bus->adapters = {FakeBluez::Hci0()};
  auto clients = bus->MakeClients(bus);
  clients.unit_ms = 10000;  // a discovery that would run far longer than the test waits
  // Atomic because the fake raises the change on a thread of its own.
  std::atomic<int> notices{0};
  clients.changed = [&] { ++notices; };
  stack = std::make_unique<BluezStack>(std::move(clients));
  std::thread pull([&] {
    // Gives Discover time to be waiting in its inquiry, so the removal has to interrupt it.
    // RemoveAdapter takes the adapter out before it raises the change, so a stack that reads the
    // list again finds it empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bus->RemoveAdapter("/org/bluez/hci0");
  });
  std::vector<BtAddress> found;
  EXPECT_EQ(stack->Discover(10, false, &found), kTransportNotAvailable);
  pull.join();
  EXPECT_FALSE(stack->HasRadio());
  // RemoveAdapter joins the thread that ran the callback, and pull has been joined, so the count
  // is final here.
  EXPECT_EQ(notices, 1);  // the kit hears of it (OnChanged)
}

TEST_F(BluezStackTest, ServicesByClassAndTheLinkToTheirChannel) {
  bus->adapters = {FakeBluez::Hci0()};
  SdpRecord ftp{{kObexFileTransferClass}, "OBEX File Transfer", "", 10};
  SdpRecord vendor{{kVendorObexClass}, "Nokia OBEX PC Suite Services", "PC Suite", 11};
  SdpRecord serial{{Uuid::FromShort(0x1101)}, "COM 1", "", 3};
  // The serial record comes first, so taking the phone's first record instead of matching the
  // class would link to channel 3, not 10.
  bus->Add(kPhone).records = {serial, ftp, vendor};
  std::uint8_t linked = 0;
  BtAddress linked_from = 0;
  auto clients = bus->MakeClients(bus);
  // Records what the stack asked for and leaves the link unset; this test looks only at the
  // channel and the local address.
  clients.rfcomm = [&](BtAddress local, BtAddress, std::uint8_t ch, std::unique_ptr<tw::transport::Stream>*) {
    linked = ch;
    linked_from = local;
    return kOk;
  };
  stack = std::make_unique<BluezStack>(std::move(clients));

  std::vector<ServiceRecord> all, some;
  ASSERT_EQ(stack->Services(kPhone, nullptr, &all), kOk);
  EXPECT_EQ(all.size(), 3u);
  // A null class above means every record; a pointer to a class keeps the records that carry it,
  // here one of three.
  ASSERT_EQ(stack->Services(kPhone, &kVendorObexClass, &some), kOk);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].name, u"Nokia OBEX PC Suite Services");
  EXPECT_EQ(some[0].comment, u"PC Suite");
  EXPECT_EQ(some[0].service_class, kVendorObexClass);
  EXPECT_EQ(bus->sdp_local, FakeBluez::Hci0().address);  // asked from the stack's adapter

  std::unique_ptr<tw::transport::Stream> link;
  ASSERT_EQ(stack->OpenLink(kPhone, kObexFileTransferClass, &link), kOk);
  EXPECT_EQ(linked, 10);
  EXPECT_EQ(linked_from, FakeBluez::Hci0().address);  // bound to the stack's adapter
  // The phone answers but has no record of this class, which is kNotFound. In the next line the
  // device is unknown to the fake, whose record query fails, and that failure is passed on as
  // kConnectFailed.
  EXPECT_EQ(stack->OpenLink(kPhone, Uuid::FromShort(0x1105), &link), kNotFound);
  EXPECT_EQ(stack->OpenLink(kOther, kObexFileTransferClass, &link), kConnectFailed);
}

// A record with an L2CAP PSM gets the L2CAP link; when that cannot be had
// (an older phone, a system without the mode), its RFCOMM channel still works.
// With L2CAP links turned off, RFCOMM is the only one tried.
TEST_F(BluezStackTest, TheLinkIsL2capWhereTheRecordOffersItElseRfcomm) {
  bus->adapters = {FakeBluez::Hci0()};
  // The last value is the PSM: 0x1005 is 4101 in decimal, the number in the expected attempts.
  // Channel 10 is the RFCOMM way to the same service.
  SdpRecord ftp{{kObexFileTransferClass}, "OBEX File Transfer", "", 10, 0x1005};
  bus->Add(kPhone).records = {ftp};
  // The result is what the L2CAP function will answer. In the last case it is never used, since
  // with l2cap_links false that function must not be called.
  struct Case {
    bool l2cap_links;
    int l2cap_result;
    std::vector<std::string> expected;
  } cases[] = {
      {true, kOk, {"l2cap 4101"}},
      {true, kConnectFailed, {"l2cap 4101", "rfcomm 10"}},
      {true, kTransportNotAvailable, {"l2cap 4101", "rfcomm 10"}},
      {false, kOk, {"rfcomm 10"}},
  };
  for (const auto& k : cases) {
    const int l2cap_result = k.l2cap_result;
    SCOPED_TRACE(::testing::Message() << "l2cap links " << k.l2cap_links << ", l2cap result " << l2cap_result);
    std::vector<std::string> tried;
    auto clients = bus->MakeClients(bus);
    clients.l2cap_links = k.l2cap_links;
    clients.rfcomm = [&](BtAddress, BtAddress, std::uint8_t ch, std::unique_ptr<tw::transport::Stream>* link) {
      tried.push_back("rfcomm " + std::to_string(ch));
      *link = tw::transport::MakePipe().first;
      return kOk;
    };
    clients.l2cap = [&](BtAddress local, BtAddress, std::uint16_t psm, std::unique_ptr<tw::transport::Stream>* link) {
      EXPECT_EQ(local, FakeBluez::Hci0().address);  // bound to the stack's adapter
      tried.push_back("l2cap " + std::to_string(psm));
      // Fills the link only on success, so in the fallback cases a non-null link can only come
      // from the RFCOMM function.
      if (l2cap_result == kOk) *link = tw::transport::MakePipe().first;
      return l2cap_result;
    };
    // A fresh stack for each case, so a refusal in one cannot delay or steer the links of the
    // next.
    stack = std::make_unique<BluezStack>(std::move(clients));
    std::unique_ptr<tw::transport::Stream> link;
    ASSERT_EQ(stack->OpenLink(kPhone, kObexFileTransferClass, &link), kOk);
    EXPECT_NE(link, nullptr);
    // Checks order and number of attempts: no RFCOMM after a working L2CAP link, and one try of
    // each when L2CAP fails.
    EXPECT_EQ(tried, k.expected);
  }
}

TEST_F(BluezStackTest, PairingAnswersTheAgentForTheDeviceBeingPaired) {
  // agent_said is what the fake got from the stack's agent. In the SSP case the device has no PIN
  // and the fake asks about 123456, so our "1234" plays no part and the agent simply confirms.
  struct Case {
    const char* what;
    bool ssp;
    const char* device_pin;
    const char16_t* our_pin;
    int result;
    const char* agent_said;
  };
  const Case cases[] = {
      {"legacy, right PIN", false, "4711", u"4711", kOk, "4711"},
      {"legacy, wrong PIN", false, "4711", u"0000", kPairingFailed, "0000"},
      {"SSP numeric comparison", true, "", u"1234", kOk, "confirmed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bus = std::make_shared<FakeBluez>();
    bus->adapters = {FakeBluez::Hci0()};
    // A reference into the fake's map, so the settings below reach the daemon's own entry.
    auto& d = bus->Add(kPhone);
    d.ssp = c.ssp;
    d.pin = c.device_pin;
    Make();
    EXPECT_EQ(stack->Pair(kPhone, c.our_pin), c.result);
    EXPECT_EQ(bus->last_agent_answer, c.agent_said);
    bool paired = false;
    ASSERT_EQ(stack->Paired(kPhone, &paired), kOk);
    EXPECT_EQ(paired, c.result == kOk);
  }
  // Pairing a paired device asks nothing; an unknown device is not found.
  bus->calls.clear();
  EXPECT_EQ(stack->Pair(kPhone, u"1"), kOk);
  EXPECT_FALSE(Called("Pair"));
  EXPECT_EQ(stack->Pair(kOther, u"1"), kNotFound);
}

// The agent refuses what concerns any other device than the one being paired.
TEST_F(BluezStackTest, AgentRefusesRequestsForOtherDevices) {
  // Stands in for the daemon's side of pairing and puts questions for two devices to the stack's
  // agent. The confirm flags start opposite to what is expected, so a question that was never
  // asked fails the test.
  struct Spy final : AgentClient {
    std::optional<std::string> pin_for_other, pin_for_ours;
    std::optional<std::uint32_t> passkey;
    bool confirm_other = true, confirm_ours = false;
    int PairWithAgent(const std::string& device, Agent& agent, int) override {
      pin_for_ours = agent.RequestPinCode(device);
      pin_for_other = agent.RequestPinCode("/org/bluez/hci0/dev_00_00_00_00_00_01");
      passkey = agent.RequestPasskey(device);
      confirm_ours = agent.RequestConfirmation(device, 1);
      confirm_other = agent.RequestConfirmation("/org/bluez/hci0/dev_00_00_00_00_00_01", 1);
      // Ends as a failure whatever the agent answered; the test looks at the answers and expects
      // this code back from Pair.
      return kPairingFailed;
    }
  };
  bus->adapters = {FakeBluez::Hci0()};
  bus->Add(kPhone);
  auto spy = std::make_shared<Spy>();
  auto clients = bus->MakeClients(bus);
  // Replaces the agent client alone; adapters and devices still come from the fake.
  clients.agent = spy;
  stack = std::make_unique<BluezStack>(std::move(clients));
  EXPECT_EQ(stack->Pair(kPhone, u"0042"), kPairingFailed);
  EXPECT_EQ(spy->pin_for_ours, "0042");
  EXPECT_FALSE(spy->pin_for_other);
  // The same PIN text serves both questions: as a PIN it keeps its zeros, "0042", and as a passkey
  // it is the number 42.
  EXPECT_EQ(spy->passkey, 42u);
  EXPECT_TRUE(spy->confirm_ours);
  EXPECT_FALSE(spy->confirm_other);
}

TEST_F(BluezStackTest, UnpairRemovesTheDevice) {
  bus->adapters = {FakeBluez::Hci0()};
  bus->Add(kPhone).state.paired = true;
  Make();
  ASSERT_EQ(stack->Unpair(kPhone), kOk);
  EXPECT_TRUE(Called("RemoveDevice " + DevicePath("/org/bluez/hci0", kPhone)));
  bool paired = true;
  // A device the daemon no longer knows is reported as not paired with kOk, not as an error.
  ASSERT_EQ(stack->Paired(kPhone, &paired), kOk);
  EXPECT_FALSE(paired);
  // The fake answers kNotFound to a second removal, so the stack has to count a missing device as
  // success.
  EXPECT_EQ(stack->Unpair(kPhone), kOk);  // nothing left to forget
}

// A link the device refused: the next one to that device waits until the
// kernel's idle session to it has closed; other devices do not wait.
TEST_F(BluezStackTest, LinkAfterARefusedOneWaitsForTheOldSessionToClose) {
  bus->adapters = {FakeBluez::Hci0()};
  // Channel 24 is the one the link function below refuses, and channel 10 is accepted on both
  // devices.
  bus->Add(kPhone).records = {{{kVendorObexClass}, "PC Suite", "", 24}, {{kObexFileTransferClass}, "FTP", "", 10}};
  bus->Add(kOther).records = {{{kObexFileTransferClass}, "FTP", "", 10}};
  std::vector<std::pair<BtAddress, std::chrono::steady_clock::time_point>> links;
  auto clients = bus->MakeClients(bus);
  // Much longer than the fake's usual 50 ms, so a wait stands out clearly from the normal run time
  // of a call.
  clients.relink_wait_ms = 1500;
  clients.rfcomm = [&](BtAddress, BtAddress d, std::uint8_t ch, std::unique_ptr<tw::transport::Stream>*) {
    links.emplace_back(d, std::chrono::steady_clock::now());
    return ch == 24 ? kConnectFailed : kOk;
  };
  stack = std::make_unique<BluezStack>(std::move(clients));
  std::unique_ptr<tw::transport::Stream> link;
  // The order matters: a refusal by the phone, a link to another device, then two to the phone.
  // Only the third has to wait, and its success ends the waiting, so the fourth goes straight
  // through.
  EXPECT_EQ(stack->OpenLink(kPhone, kVendorObexClass, &link), kConnectFailed);
  EXPECT_EQ(stack->OpenLink(kOther, kObexFileTransferClass, &link), kOk);
  EXPECT_EQ(stack->OpenLink(kPhone, kObexFileTransferClass, &link), kOk);
  EXPECT_EQ(stack->OpenLink(kPhone, kObexFileTransferClass, &link), kOk);
  ASSERT_EQ(links.size(), 4u);
  using std::chrono::milliseconds;
  EXPECT_LT(links[1].second - links[0].second, milliseconds(1500));  // another device
  EXPECT_GE(links[2].second - links[0].second, milliseconds(1500));  // after the refusal
  EXPECT_LT(links[3].second - links[2].second, milliseconds(1500));  // once only
}

// The device properties offer Pair right after Unpair, when the daemon has
// forgotten the device: a short inquiry brings it back if it is in range.
TEST_F(BluezStackTest, PairAfterUnpairFindsTheDeviceAgain) {
  struct Case {
    const char* what;
    bool in_range;
    int result;
  };
  const Case cases[] = {{"in range", true, kOk}, {"gone", false, kNotFound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bus = std::make_shared<FakeBluez>();
    bus->adapters = {FakeBluez::Hci0()};
    auto& phone = bus->Add(kPhone);
    phone.state.paired = true;
    phone.in_range = c.in_range;
    phone.pin = "1234";
    Make();
    // The fake moves the entry to its forgotten devices and erases the original, so the reference
    // phone must not be used from here on. StartDiscovery brings the entry back, unpaired, only if
    // it is in range.
    ASSERT_EQ(stack->Unpair(kPhone), kOk);
    EXPECT_EQ(stack->Pair(kPhone, u"1234"), c.result);
    bool paired = false;
    ASSERT_EQ(stack->Paired(kPhone, &paired), kOk);
    EXPECT_EQ(paired, c.in_range);
    EXPECT_TRUE(Called("StartDiscovery"));
    EXPECT_TRUE(Called("StopDiscovery"));  // the inquiry does not outlive the pairing
    stack.reset();
  }
}

}  // namespace
}  // namespace wcl::bluez
