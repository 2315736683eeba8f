/*
 * Runs MicrosoftStack against an in-memory system, so that radio changes, discovery, service
 * lookup and pairing can be checked without Bluetooth hardware. Each test builds its own fake and
 * stack, sets the fake's fields, calls the stack, then checks the kit code it returned and often
 * what the fake recorded. The fake mostly answers with system error codes, and the tests fix how
 * these turn into kit codes. Pairing also runs backwards: the fake calls the handler the stack
 * registered while the stack still waits in AuthenticateDevice.
 */
#include "kit/stacks/microsoft/microsoft_stack.h"

#include <gtest/gtest.h>

#include <map>

#include "kit/wcl_errors.h"
#include "tests/kit/sdp_fixtures.h"

namespace wcl {
namespace {

using ms::AuthMethod;
using ms::DeviceInfo;
using ms::DeviceQuery;
using ms::RadioHandle;

constexpr BtAddress kPhone = 0x001122334455ull;
constexpr BtAddress kStranger = 0x00AABBCCDDEEull;

// The system as the stack sees it: one radio that can be plugged in and
// out, devices with a PIN, and a log of every call but radio enumeration.
struct FakeSystem final : ms::System {
  struct Device {
    DeviceInfo info;
    bool in_range = true;
    std::string pin = "1234";
    AuthMethod method = AuthMethod::kLegacyPin;
    std::vector<ms::ServiceEntry> services;
  };

  bool radio_present = true;
  // Counts up so that each opening of the radio yields a handle of its own. It starts above 0,
  // which FindFirstRadio returns for no radio.
  RadioHandle next_handle = 100;
  std::vector<RadioHandle> closed;
  ms::RadioInfo radio{0x0000C0FFEE01ull, u"Laptop"};
  bool discoverable = true, connectable = true;
  // The result of both switches. With anything but kErrSuccess they leave discoverable and
  // connectable as they were.
  std::uint32_t switch_error = ms::kErrSuccess;
  std::map<BtAddress, Device> devices;

  // Empty means that the stack answered without the system. GetRadioInfo and SendAuthResponse add
  // no entry either; what the latter receives goes to answers and answered_pin.
  std::vector<std::string> calls;  // everything but FindFirstRadio and CloseRadio
  DeviceQuery last_query;
  Uuid last_lookup;
  std::vector<std::pair<AuthMethod, bool>> answers;  // (method, accepted)
  std::string answered_pin;
  AuthHandler handler;
  // Goes up on registering and down on unregistering, so 0 after Pair means the two were balanced,
  // on failure paths too.
  int registrations = 0;

  RadioHandle FindFirstRadio(std::uint32_t* error) override {
    if (!radio_present) {
      *error = ms::kErrCallNotImplemented;
      return 0;
    }
    return next_handle++;
  }
  void CloseRadio(RadioHandle radio) override { closed.push_back(radio); }
  std::uint32_t GetRadioInfo(RadioHandle, ms::RadioInfo* info) override {
    *info = radio;
    return ms::kErrSuccess;
  }
  std::uint32_t IsDiscoverable(RadioHandle, bool* on) override {
    calls.push_back("IsDiscoverable");
    *on = discoverable;
    return ms::kErrSuccess;
  }
  std::uint32_t EnableDiscovery(RadioHandle, bool on) override {
    calls.push_back("EnableDiscovery");
    if (switch_error == ms::kErrSuccess) discoverable = on;
    return switch_error;
  }
  std::uint32_t IsConnectable(RadioHandle, bool* on) override {
    calls.push_back("IsConnectable");
    *on = connectable;
    return ms::kErrSuccess;
  }
  std::uint32_t EnableIncomingConnections(RadioHandle, bool on) override {
    calls.push_back("EnableIncomingConnections");
    if (switch_error == ms::kErrSuccess) connectable = on;
    return switch_error;
  }
  // An inquiry finds what is in range, known or not; without one only remembered or authenticated
  // devices come back, in range or not. The query's other flags are recorded but do not filter, so
  // tests must check them in last_query.
  std::uint32_t FindDevices(RadioHandle, const DeviceQuery& q, std::vector<DeviceInfo>* out) override {
    calls.push_back("FindDevices");
    last_query = q;
    for (const auto& [a, d] : devices) {
      const bool known = d.info.remembered || d.info.authenticated;
      if (q.issue_inquiry ? d.in_range : known) out->push_back(d.info);
    }
    return out->empty() ? ms::kErrNoMoreItems : ms::kErrSuccess;
  }
  std::uint32_t GetDeviceInfo(RadioHandle, DeviceInfo* info) override {
    calls.push_back("GetDeviceInfo");
    const auto it = devices.find(info->address);
    if (it == devices.end()) return ms::kErrNotFound;
    *info = it->second.info;
    return ms::kErrSuccess;
  }
  // The class is recorded but not used to pick entries: a device in range returns its whole list
  // whatever is asked.
  std::uint32_t LookupServices(BtAddress device, const Uuid& cls, std::vector<ms::ServiceEntry>* out) override {
    calls.push_back("LookupServices");
    last_lookup = cls;
    const auto it = devices.find(device);
    if (it == devices.end() || !it->second.in_range) return 10060;  // WSAETIMEDOUT: nobody answers
    *out = it->second.services;
    return out->empty() ? ms::kErrServiceNotFound : ms::kErrSuccess;
  }
  // One registration at a time: a new handler replaces the old, and the fixed token 7 lets
  // UnregisterAuthentication check that the stack hands back what it was given.
  std::uint32_t RegisterAuthentication(BtAddress, AuthHandler on_request, std::uintptr_t* registration) override {
    calls.push_back("RegisterAuthentication");
    handler = std::move(on_request);
    ++registrations;
    *registration = 7;
    return ms::kErrSuccess;
  }
  void UnregisterAuthentication(std::uintptr_t registration) override {
    calls.push_back("UnregisterAuthentication");
    EXPECT_EQ(registration, 7u);
    handler = nullptr;
    --registrations;
  }
  std::uint32_t SendAuthResponse(RadioHandle, BtAddress, AuthMethod method, const std::string& pin,
                                 bool accept) override {
    answers.emplace_back(method, accept);
    answered_pin = pin;
    return ms::kErrSuccess;
  }
  // As the system does: the request for the PIN comes while this blocks.
  std::uint32_t AuthenticateDevice(RadioHandle, BtAddress device) override {
    calls.push_back("AuthenticateDevice");
    auto it = devices.find(device);
    if (it == devices.end() || !it->second.in_range) return ms::kErrTimeout;
    // Answers left from an earlier pairing would break the count of exactly one below.
    answers.clear();
    if (handler) handler(it->second.method);
    // Pairing needs exactly one answer, and an accepting one. The PIN is compared only for
    // kLegacyPin: against the device's 1234 an accepted 9999 fails, while an accepted
    // kNumericComparison passes whatever PIN came with it.
    const bool ok = answers.size() == 1 && answers[0].second &&
                    (it->second.method != AuthMethod::kLegacyPin || answered_pin == it->second.pin);
    if (!ok) return ms::kErrNotAuthenticated;
    it->second.info.authenticated = true;
    return ms::kErrSuccess;
  }
  std::uint32_t RemoveDevice(BtAddress device) override {
    calls.push_back("RemoveDevice");
    auto it = devices.find(device);
    if (it == devices.end()) return ms::kErrNotFound;
    it->second.info.authenticated = false;
    return ms::kErrSuccess;
  }
  // Returns kit codes, not system errors, and never sets the stream. A device in the map gives
  // kConnectFailed, any other kNotFound.
  int ConnectRfcomm(BtAddress device, const Uuid& cls, int, std::unique_ptr<tw::transport::Stream>*) override {
    calls.push_back("ConnectRfcomm");
    last_lookup = cls;
    return devices.count(device) ? kConnectFailed : kNotFound;
  }

  // Two devices with opposite roles: the phone is remembered but not paired and offers one service
  // on channel 10; the stranger has no name, no services and no flags, so only an inquiry finds
  // it.
  void AddPhone() {
    Device d;
    d.info = DeviceInfo{kPhone, u"Phone", 0x5A020C, false, true, false};
    d.services.push_back({u"OBEX File Transfer", u"", sdp::FileTransferRecord(10)});
    devices[kPhone] = d;
    Device s;
    s.info = DeviceInfo{kStranger, u"", 0x240404, false, false, false};
    devices[kStranger] = s;
  }
};

// The stack owns the fake; system is a plain pointer to it and must not be used once stack is
// gone.
struct Fixture {
  FakeSystem* system;
  std::unique_ptr<MicrosoftStack> stack;
};

// The radio is set before the stack exists, so tests that want one can go straight to work without
// CheckRadio.
Fixture Make(bool radio) {
  auto fake = std::make_unique<FakeSystem>();
  fake->radio_present = radio;
  fake->AddPhone();
  FakeSystem* raw = fake.get();
  return {raw, std::make_unique<MicrosoftStack>(std::move(fake))};
}

TEST(MicrosoftStack, WithoutRadioAsksTheSystemNothingMore) {
  auto [system, stack] = Make(false);
  EXPECT_FALSE(stack->HasRadio());
  EXPECT_EQ(stack->Api(), kApiMicrosoft);
  String s;
  BtAddress a;
  bool b;
  std::uint32_t cod;
  std::vector<BtAddress> found;
  std::vector<ServiceRecord> services;
  std::unique_ptr<tw::transport::Stream> link;
  const int results[] = {
      stack->RadioName(&s), stack->RadioAddress(&a), stack->GetDiscoverable(&b), stack->SetDiscoverable(true),
      stack->GetConnectable(&b), stack->SetConnectable(false), stack->Discover(5, false, &found),
      stack->Discover(5, true, &found), stack->DeviceName(kPhone, &s), stack->DeviceClass(kPhone, &cod),
      stack->Services(kPhone, nullptr, &services), stack->Paired(kPhone, &b), stack->Pair(kPhone, u"1234"),
      stack->Unpair(kPhone), stack->OpenLink(kPhone, kObexFileTransferClass, &link),
  };
  for (int r : results) EXPECT_EQ(r, kApiNotAvailable);
  // The message is built only on failure, so front() is not reached with an empty list.
  EXPECT_TRUE(system->calls.empty()) << system->calls.front();
}

// CheckRadio returns whether something changed, not whether a radio is there: it is false while
// there is still none, and true when the radio goes.
TEST(MicrosoftStack, RadioComesChangesAndGoes) {
  auto [system, stack] = Make(false);
  EXPECT_FALSE(stack->CheckRadio());
  system->radio_present = true;
  EXPECT_TRUE(stack->CheckRadio());
  EXPECT_TRUE(stack->HasRadio());
  String name;
  BtAddress address = 0;
  EXPECT_EQ(stack->RadioName(&name), 0);
  EXPECT_EQ(stack->RadioAddress(&address), 0);
  EXPECT_EQ(name, u"Laptop");
  EXPECT_EQ(address, 0x0000C0FFEE01ull);

  EXPECT_FALSE(stack->CheckRadio());  // the same radio: no news, and its new handle closed again
  EXPECT_EQ(system->closed.size(), 1u);
  // A different address counts as another radio. With one opening per check, handle 100 is kept at
  // first, 101 is closed as a repeat, 102 replaces 100 and is closed when the radio goes: three in
  // all.
  system->radio.address = 0x0000C0FFEE02ull;
  EXPECT_TRUE(stack->CheckRadio());
  system->radio_present = false;
  EXPECT_TRUE(stack->CheckRadio());
  EXPECT_FALSE(stack->HasRadio());
  EXPECT_EQ(system->closed.size(), 3u);  // every handle it took is closed
}

TEST(MicrosoftStack, Switches) {
  auto [system, stack] = Make(true);
  bool on = false;
  EXPECT_EQ(stack->SetDiscoverable(false), 0);
  EXPECT_EQ(stack->GetDiscoverable(&on), 0);
  EXPECT_FALSE(on);
  EXPECT_EQ(stack->SetConnectable(false), 0);
  EXPECT_EQ(stack->GetConnectable(&on), 0);
  EXPECT_FALSE(on);

  system->switch_error = 5;  // ERROR_ACCESS_DENIED
  EXPECT_EQ(stack->SetDiscoverable(true), kSwitchNotSupported);
  EXPECT_EQ(stack->SetConnectable(true), kSwitchNotSupported);
  // A refusal by the system and a tripped guard must stay apart: error 5 means the switch cannot
  // be set, kGuardTripped that the call itself broke down.
  system->switch_error = ms::kGuardTripped;
  EXPECT_EQ(stack->SetDiscoverable(true), kStackFailure);
}

TEST(MicrosoftStack, QuickDiscoveryListsKnownDevicesWithoutInquiry) {
  auto [system, stack] = Make(true);
  std::vector<BtAddress> found;
  ASSERT_EQ(stack->Discover(7, true, &found), 0);
  EXPECT_FALSE(system->last_query.issue_inquiry);
  EXPECT_TRUE(system->last_query.remembered);
  EXPECT_FALSE(system->last_query.unknown);
  EXPECT_EQ(found, std::vector<BtAddress>{kPhone});
}

TEST(MicrosoftStack, FreshDiscoveryRunsAnInquiryOfTheTimeout) {
  // The timeout becomes inquiry units held between 1 and 48: 0 is raised to 1, 200 is cut to 48,
  // and 5 and 12 pass unchanged.
  const struct {
    std::uint8_t timeout, units;
  } cases[] = {{5, 5}, {12, 12}, {0, 1}, {200, 48}};
  for (const auto& c : cases) {
    auto [system, stack] = Make(true);
    std::vector<BtAddress> found;
    ASSERT_EQ(stack->Discover(c.timeout, false, &found), 0);
    EXPECT_TRUE(system->last_query.issue_inquiry);
    EXPECT_TRUE(system->last_query.unknown);
    EXPECT_EQ(system->last_query.inquiry_units, c.units) << int(c.timeout);
    EXPECT_EQ(found.size(), 2u);
  }
}

TEST(MicrosoftStack, NothingFoundIsNoFailure) {
  auto [system, stack] = Make(true);
  // With no devices the fake returns kErrNoMoreItems, which must come out as success with an empty
  // list.
  system->devices.clear();
  std::vector<BtAddress> found;
  EXPECT_EQ(stack->Discover(5, false, &found), 0);
  EXPECT_TRUE(found.empty());
}

TEST(MicrosoftStack, DeviceQueries) {
  auto [system, stack] = Make(true);
  std::vector<BtAddress> found;
  // More than a setup step: what this discovery saw of the stranger has to answer for it once it
  // is erased below.
  ASSERT_EQ(stack->Discover(5, false, &found), 0);
  String name;
  std::uint32_t cod = 0;
  bool paired = true;
  EXPECT_EQ(stack->DeviceName(kPhone, &name), 0);
  EXPECT_EQ(name, u"Phone");
  EXPECT_EQ(stack->DeviceClass(kPhone, &cod), 0);
  EXPECT_EQ(cod, 0x5A020Cu);
  EXPECT_EQ(stack->Paired(kPhone, &paired), 0);
  EXPECT_FALSE(paired);

  // A device the system forgot after the discovery is still described.
  system->devices.erase(kStranger);
  EXPECT_EQ(stack->DeviceClass(kStranger, &cod), 0);
  EXPECT_EQ(cod, 0x240404u);
  EXPECT_EQ(stack->DeviceName(0x000000000001ull, &name), kNotFound);
}

TEST(MicrosoftStack, ServicesFromTheRecords) {
  auto [system, stack] = Make(true);
  std::vector<ServiceRecord> out;
  ASSERT_EQ(stack->Services(kPhone, &kObexFileTransferClass, &out), 0);
  EXPECT_EQ(system->last_lookup, kObexFileTransferClass);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, u"OBEX File Transfer");
  EXPECT_EQ(out[0].comment, u"Phone memory");  // the record's description fills a missing comment
  EXPECT_EQ(out[0].channel, 10);
  EXPECT_EQ(out[0].service_class, kObexFileTransferClass);

  out.clear();
  ASSERT_EQ(stack->Services(kPhone, nullptr, &out), 0);
  EXPECT_EQ(system->last_lookup, Uuid::FromShort(0x1002));  // every public service
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].service_class, kObexFileTransferClass);

  out.clear();
  // The stranger is in range but has no services, so the lookup ends in kErrServiceNotFound; the
  // phone, once out of range, gives a timeout. Only the second is a failure to the caller.
  EXPECT_EQ(stack->Services(kStranger, &kVendorObexClass, &out), 0);  // no such service
  EXPECT_TRUE(out.empty());
  system->devices[kPhone].in_range = false;
  EXPECT_EQ(stack->Services(kPhone, &kObexFileTransferClass, &out), kStackFailure);
}

TEST(MicrosoftStack, AMalformedRecordIsLeftOutAndTheOthersKept) {
  auto [system, stack] = Make(true);
  auto& services = system->devices[kPhone].services;
  // The copies keep the first entry's name, and then each record is set on its own: entry 0 loses
  // three bytes, entry 1 gets a channel out of range and entry 2 is good. The good one comes last,
  // so the stack has to go on after two bad ones.
  services.push_back(services[0]);
  services.push_back(services[0]);
  services[1].record = sdp::FileTransferRecord(31);  // no RFCOMM channel is 31
  services[2].record = sdp::FileTransferRecord(12);
  services[0].record.resize(services[0].record.size() - 3);
  for (const Uuid* filter : {&kObexFileTransferClass, static_cast<const Uuid*>(nullptr)}) {
    std::vector<ServiceRecord> out;
    ASSERT_EQ(stack->Services(kPhone, filter, &out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, u"OBEX File Transfer");
    EXPECT_EQ(out[0].channel, 12);
  }
}

TEST(MicrosoftStack, PairAnswersTheLegacyRequestWithThePin) {
  auto [system, stack] = Make(true);
  EXPECT_EQ(stack->Pair(kPhone, u"1234"), 0);
  EXPECT_EQ(system->answered_pin, "1234");
  EXPECT_EQ(system->registrations, 0);  // unregistered again
  bool paired = false;
  EXPECT_EQ(stack->Paired(kPhone, &paired), 0);
  EXPECT_TRUE(paired);

  EXPECT_EQ(stack->Unpair(kPhone), 0);
  EXPECT_EQ(stack->Paired(kPhone, &paired), 0);
  EXPECT_FALSE(paired);
  EXPECT_EQ(stack->Unpair(0x000000000001ull), kNotFound);
}

TEST(MicrosoftStack, PairFailures) {
  auto [system, stack] = Make(true);
  EXPECT_EQ(stack->Pair(kPhone, u"9999"), kPairingFailed);
  EXPECT_EQ(system->registrations, 0);
  bool paired = true;
  EXPECT_EQ(stack->Paired(kPhone, &paired), 0);
  EXPECT_FALSE(paired);

  // A PIN that legacy pairing cannot carry is refused before any request.
  system->calls.clear();
  // A legacy PIN holds 1 to 16 bytes, so the empty one and 17 digits are the nearest lengths
  // outside.
  EXPECT_EQ(stack->Pair(kPhone, u""), kInvalidArgument);
  EXPECT_EQ(stack->Pair(kPhone, u"12345678901234567"), kInvalidArgument);
  EXPECT_TRUE(system->calls.empty());

  system->devices[kPhone].in_range = false;
  // Here AuthenticateDevice times out without calling the handler; the registration must be undone
  // all the same.
  EXPECT_EQ(stack->Pair(kPhone, u"1234"), kPairingFailed);
  EXPECT_EQ(system->registrations, 0);
}

TEST(MicrosoftStack, PairOnlyConfirmsWhatThePinCanStandFor) {
  // The fake checks no PIN for these methods, so with one answer given, kPairingFailed can only
  // come from a refusal. The count of one shows that the stack replies instead of leaving the
  // request open.
  const struct {
    AuthMethod method;
    int result;
  } cases[] = {{AuthMethod::kNumericComparison, 0}, {AuthMethod::kPasskey, kPairingFailed},
               {AuthMethod::kOther, kPairingFailed}};
  for (const auto& c : cases) {
    auto [system, stack] = Make(true);
    system->devices[kPhone].method = c.method;
    EXPECT_EQ(stack->Pair(kPhone, u"1234"), c.result);
    ASSERT_EQ(system->answers.size(), 1u);
    EXPECT_EQ(system->answers[0].first, c.method);
  }
}

TEST(MicrosoftStack, OpenLinkAsksForTheServiceClass) {
  auto [system, stack] = Make(true);
  std::unique_ptr<tw::transport::Stream> link;
  // The fake never connects; what counts is that the class reaches the system unchanged and link
  // stays empty.
  EXPECT_EQ(stack->OpenLink(kPhone, kVendorObexClass, &link), kConnectFailed);
  EXPECT_EQ(system->last_lookup, kVendorObexClass);
  EXPECT_FALSE(link);
}

}  // namespace
}  // namespace wcl
