// The BlueZ stack on its real D-Bus side against python3-dbusmock's BlueZ
// (mock_bluez.sh starts it on a private bus): the radio, quick and fresh
// discovery with devices that turn up while the inquiry runs, legacy PIN
// pairing through our agent, and the adapter or the daemon missing. What
// the mock cannot do by itself (find devices, ask the agent) the test plays
// through the mock's own methods.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "kit/stacks/bluez/bluez_stack.h"
#include "kit/wcl_errors.h"
#include "tests/kit_bluez/mock_bluez.h"

namespace wcl::bluez {
namespace {

using test::InquiryWatch;
using test::MockBluez;
using Clock = std::chrono::steady_clock;

constexpr BtAddress kPhone = 0x00A0B0C0D0E0ull;
constexpr BtAddress kNew = 0x00A0B0C0D0E2ull;
constexpr std::uint32_t kPhoneClass = 0x5A020C;

bool WaitFor(const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Every call of a stack that has no radio, and the code each answered.
std::map<std::string, int> EveryCall(Stack& stack) {
  String name;
  BtAddress a = 0;
  bool on = false;
  std::uint32_t cod = 0;
  std::vector<BtAddress> found;
  std::vector<ServiceRecord> services;
  std::unique_ptr<tw::transport::Stream> link;
  return {
      {"RadioName", stack.RadioName(&name)},
      {"RadioAddress", stack.RadioAddress(&a)},
      {"GetDiscoverable", stack.GetDiscoverable(&on)},
      {"SetDiscoverable", stack.SetDiscoverable(true)},
      {"GetConnectable", stack.GetConnectable(&on)},
      {"SetConnectable", stack.SetConnectable(true)},
      {"quick Discover", stack.Discover(1, true, &found)},
      {"fresh Discover", stack.Discover(1, false, &found)},
      {"DeviceName", stack.DeviceName(kPhone, &name)},
      {"DeviceClass", stack.DeviceClass(kPhone, &cod)},
      {"Services", stack.Services(kPhone, nullptr, &services)},
      {"Paired", stack.Paired(kPhone, &on)},
      {"Pair", stack.Pair(kPhone, u"1234")},
      {"Unpair", stack.Unpair(kPhone)},
      {"OpenLink", stack.OpenLink(kPhone, kObexFileTransferClass, &link)},
  };
}

void ExpectEveryCallAnswers(Stack& stack, int code) {
  const auto start = Clock::now();
  for (const auto& [call, r] : EveryCall(stack)) EXPECT_EQ(r, code) << call;
  EXPECT_LT(MsSince(start), 5000) << "a missing daemon or adapter is answered at once";
}

class MockBluezTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock_.Reset());
    ASSERT_TRUE(mock_.AddAdapter());
    phone_ = mock_.AddDevice(kPhone, "Nokia 6230i", kPhoneClass);
    ASSERT_FALSE(phone_.empty());
    stack_ = MakeDaemonStack([this] { ++notices_; });
    ASSERT_TRUE(stack_->HasRadio());
  }

  MockBluez mock_;
  std::string phone_;
  std::atomic<int> notices_{0};
  std::unique_ptr<Stack> stack_;
};

TEST_F(MockBluezTest, RadioKnownDevicesAndTheAdapterGoingAndComing) {
  String name;
  ASSERT_EQ(stack_->RadioName(&name), kOk);
  EXPECT_EQ(name, u"tidewell-box");
  BtAddress radio = 0;
  ASSERT_EQ(stack_->RadioAddress(&radio), kOk);
  EXPECT_EQ(radio, test::kAdapterAddress);
  bool on = true;
  ASSERT_EQ(stack_->GetDiscoverable(&on), kOk);
  EXPECT_FALSE(on);
  ASSERT_EQ(stack_->SetDiscoverable(true), kOk);
  ASSERT_EQ(stack_->GetDiscoverable(&on), kOk);
  EXPECT_TRUE(on);
  // The template's adapter has no Connectable: a powered adapter is
  // connectable and cannot be switched off.
  ASSERT_EQ(stack_->GetConnectable(&on), kOk);
  EXPECT_TRUE(on);
  EXPECT_EQ(stack_->SetConnectable(true), kOk);
  EXPECT_EQ(stack_->SetConnectable(false), kSwitchNotSupported);

  std::vector<BtAddress> found;
  ASSERT_EQ(stack_->Discover(1, true, &found), kOk);
  EXPECT_EQ(found, std::vector<BtAddress>{kPhone});
  EXPECT_TRUE(mock_.Calls(test::kAdapterPath, "StartDiscovery").empty()) << "quick: no inquiry";
  ASSERT_EQ(stack_->DeviceName(kPhone, &name), kOk);
  EXPECT_EQ(name, u"Nokia 6230i");
  std::uint32_t cod = 0;
  ASSERT_EQ(stack_->DeviceClass(kPhone, &cod), kOk);
  EXPECT_EQ(cod, kPhoneClass);
  EXPECT_EQ(stack_->DeviceName(0x1, &name), kNotFound);

  ASSERT_TRUE(mock_.RemoveAdapter());
  EXPECT_TRUE(WaitFor([&] { return notices_ > 0; }));
  EXPECT_FALSE(stack_->HasRadio());
  ExpectEveryCallAnswers(*stack_, kTransportNotAvailable);

  const int before = notices_;
  ASSERT_TRUE(mock_.AddAdapter());
  EXPECT_TRUE(WaitFor([&] { return notices_ > before; }));
  EXPECT_TRUE(stack_->HasRadio());
  EXPECT_EQ(stack_->RadioName(&name), kOk);
}

TEST_F(MockBluezTest, LegacyPinPairingAsksOurAgentAndBondsOnlyWithTheRightPin) {
  ASSERT_TRUE(mock_.ScriptPinPairing(phone_, "4711"));
  struct Case {
    const char16_t* pin;
    int code;
    bool paired;
  };
  // A wrong PIN first, as a user who mistyped it on the phone tries again.
  const Case cases[] = {{u"1234", kPairingFailed, false}, {u"", kPairingFailed, false}, {u"4711", kOk, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(tw::ToUtf8(c.pin));
    const auto asked = mock_.Calls(phone_, "Pair").size();
    EXPECT_EQ(stack_->Pair(kPhone, c.pin), c.code);
    EXPECT_EQ(mock_.Calls(phone_, "Pair").size(), asked + 1);
    bool paired = !c.paired;
    ASSERT_EQ(stack_->Paired(kPhone, &paired), kOk);
    EXPECT_EQ(paired, c.paired);
  }
  // Our agent was there for each pairing only, and never took the default
  // agent's place: the pairing's other side (another adapter of this
  // machine, a desktop's own pairing) is answered by whoever holds it.
  const auto registered = mock_.Calls("/org/bluez", "RegisterAgent");
  ASSERT_EQ(registered.size(), 3u);
  EXPECT_EQ(mock_.Calls("/org/bluez", "RequestDefaultAgent").size(), 0u);
  EXPECT_EQ(mock_.Calls("/org/bluez", "UnregisterAgent").size(), 3u);
  EXPECT_EQ(registered[0].at(1).get<std::string>(), "KeyboardDisplay");

  // Paired already: nothing to ask the daemon.
  EXPECT_EQ(stack_->Pair(kPhone, u"0000"), kOk);
  EXPECT_EQ(mock_.Calls(phone_, "Pair").size(), 3u);

  ASSERT_EQ(stack_->Unpair(kPhone), kOk);
  const auto removed = mock_.Calls(test::kAdapterPath, "RemoveDevice");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(std::string(removed[0].at(0).get<sdbus::ObjectPath>()), phone_);
  bool paired = true;
  ASSERT_EQ(stack_->Paired(kPhone, &paired), kOk);
  EXPECT_FALSE(paired);
  EXPECT_EQ(stack_->Unpair(kPhone), kOk) << "forgetting a forgotten device";
}

TEST_F(MockBluezTest, SecureSimplePairingIsAnsweredForTheDeviceBeingPaired) {
  using Ask = MockBluez::Ask;
  struct Case {
    const char* what;
    Ask ask;
    const char* expected;
    const char16_t* pin;  // the one the dialog made up
    int code;
  };
  const Case cases[] = {
      {"passkey typed: the PIN", Ask::kPasskey, "4711", u"4711", kOk},
      {"passkey that the PIN cannot be", Ask::kPasskey, "4711", u"47a1", kPairingFailed},
      {"numeric comparison: the user compares on the phone", Ask::kConfirmation, "", u"1234", kOk},
      {"just works", Ask::kAuthorization, "", u"1234", kOk},
  };
  BtAddress device = kNew;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = mock_.AddDevice(++device, "SSP phone", kPhoneClass);
    ASSERT_TRUE(mock_.ScriptPairing(path, c.ask, c.expected));
    EXPECT_EQ(stack_->Pair(device, c.pin), c.code);
    bool paired = c.code != kOk;
    ASSERT_EQ(stack_->Paired(device, &paired), kOk);
    EXPECT_EQ(paired, c.code == kOk);
  }
}

TEST_F(MockBluezTest, FreshDiscoveryFiltersForBrEdrFindsDevicesOfTheInquiryAndStopsAtOurTimer) {
  ASSERT_TRUE(mock_.AddDevice(0x0000000000E1ull, "Old Headset", 0x200404).size());
  const std::string late = test::DeviceOf(kNew);
  std::atomic<bool> heard{false};
  std::atomic<std::int64_t> stopped_at{0};
  const auto t0 = Clock::now();
  {
    InquiryWatch inquiry(
        [&](MockBluez& m) {
          heard = true;
          // Heard again, and a new one whose name is not resolved yet.
          m.SetProperty(phone_, "RSSI", "dbus.Int16(-50)");
          m.AddDevice(kNew, "", 0x5A020C);
          m.SetProperty(late, "RSSI", "dbus.Int16(-60)");
        },
        [&](MockBluez& m) {
          stopped_at = MsSince(t0);
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          m.SetProperty(late, "Name", "dbus.String('Late Phone')");
        });
    std::vector<BtAddress> found;
    ASSERT_EQ(stack_->Discover(1, false, &found), kOk);
    EXPECT_TRUE(heard);
    EXPECT_EQ(found, (std::vector<BtAddress>{kPhone, kNew})) << "not the headset nobody heard";
    EXPECT_FALSE(mock_.Discovering()) << "stopped when our timer ran out";

    String name = u"stale";
    ASSERT_EQ(stack_->DeviceName(kNew, &name), kOk);
    EXPECT_EQ(name, u"") << "not resolved yet";
    EXPECT_TRUE(WaitFor([&] { return stack_->DeviceName(kNew, &name) == kOk && name == u"Late Phone"; }));
  }
  EXPECT_GE(stopped_at, 1280) << "the inquiry ran one unit of 1.28 s";

  const auto filters = mock_.Calls(test::kAdapterPath, "SetDiscoveryFilter");
  ASSERT_EQ(filters.size(), 1u);
  const auto filter = filters[0].at(0).get<std::map<std::string, sdbus::Variant>>();
  ASSERT_EQ(filter.count("Transport"), 1u);
  EXPECT_EQ(filter.at("Transport").get<std::string>(), "bredr");
  EXPECT_EQ(mock_.Calls(test::kAdapterPath, "StartDiscovery").size(), 1u);
  EXPECT_EQ(mock_.Calls(test::kAdapterPath, "StopDiscovery").size(), 1u);
}

TEST_F(MockBluezTest, AdapterRemovedDuringADiscoveryEndsItAtOnceWithACode) {
  InquiryWatch inquiry([](MockBluez& m) { m.RemoveAdapter(); }, nullptr);
  const auto start = Clock::now();
  std::vector<BtAddress> found;
  EXPECT_EQ(stack_->Discover(20, false, &found), kTransportNotAvailable);
  EXPECT_LT(MsSince(start), 5000) << "not the 25.6 s of the time-out";
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(WaitFor([&] { return !stack_->HasRadio(); }));
}

TEST(MockBluezWithoutAdapter, LoadsWithoutRadioAndEveryCallAnswersNotAvailable) {
  MockBluez mock;
  ASSERT_TRUE(mock.Reset());
  std::atomic<int> notices{0};
  auto stack = MakeDaemonStack([&] { ++notices; });
  EXPECT_FALSE(stack->HasRadio());
  ExpectEveryCallAnswers(*stack, kTransportNotAvailable);
  // The first adapter that comes is the radio.
  ASSERT_TRUE(mock.AddAdapter());
  EXPECT_TRUE(WaitFor([&] { return notices > 0; }));
  EXPECT_TRUE(stack->HasRadio());
}

// Run by mock_bluez.sh with MOCK_BLUEZ=absent (a bus where nobody owns
// org.bluez) and MOCK_BLUEZ=denied (a bus whose policy keeps us from it).
TEST(BusWithoutBluez, LoadsWithoutRadioAndEveryCallAnswersApiNotAvailable) {
  const auto start = Clock::now();
  auto stack = MakeDaemonStack(nullptr);
  EXPECT_FALSE(stack->HasRadio());
  EXPECT_LT(MsSince(start), 3000) << "loading does not wait for a daemon";
  ExpectEveryCallAnswers(*stack, kApiNotAvailable);
}

// Run on a mock of its own: the mock stays stuck afterwards.
TEST(HungDaemon, EachCallCostsItsTimeOutAndNoMore) {
  MockBluez mock;
  ASSERT_TRUE(mock.Reset());
  ASSERT_TRUE(mock.AddAdapter());
  // A daemon that takes the calls and answers none in time.
  ASSERT_TRUE(mock.StallObjects(2 * kCallTimeoutMs));
  auto start = Clock::now();
  auto stack = MakeDaemonStack(nullptr);
  EXPECT_FALSE(stack->HasRadio());
  EXPECT_LT(MsSince(start), kCallTimeoutMs + 2000) << "loading waits one call's time-out at most";
  start = Clock::now();
  String name;
  EXPECT_EQ(stack->RadioName(&name), kTimeout);
  EXPECT_LT(MsSince(start), kCallTimeoutMs + 2000);
}

}  // namespace
}  // namespace wcl::bluez
