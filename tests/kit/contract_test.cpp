// The contract every stack behind the kit keeps, through the kit's public
// classes: radios, discovery, names, services, pairing and the FTP client.
// Run against the stacks the program names with ContractStacks(): here the
// emulated stack, made from a description built in the test and from the
// same description read from a file; tests/kit_bluez runs it against the
// BlueZ stack on a mock daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "kit/bluetooth.h"
#include "kit/ftp_client.h"
#include "tests/kit/harness.h"
#include "tests/kit/world.h"

namespace wcl::test {
namespace {

using tw::obex::test::ScratchDir;

// A set, because the order in which a stack lists its devices is not part of the contract.
std::set<String> Addresses(CwclBluetoothDevices& devices) {
  std::set<String> out;
  for (int i = 0; i < devices.GetCount(); ++i) out.insert(devices.GetItems(i)->GetAddress());
  return out;
}

// Builds a device from nothing but its address; the tests then ask for name, services and pairing
// through the radio. EXPECT rather than ASSERT, because ASSERT cannot be used in a function that
// returns a value.
CwclBluetoothDevice DeviceAt(BtAddress a) {
  CwclBluetoothDevice d;
  EXPECT_EQ(d.SetAddress(FormatAddress(a)), 0);
  return d;
}

// Each test gets a fresh world from the stack under test, with the kit loaded on it and its single
// radio in radio_. Operations are started on the starter thread and their events land in log_;
// Do() ties the two together. Roles a world lacks are zero or empty, and the tests that need them
// skip.
class KitContract : public ::testing::TestWithParam<StackCase> {
 protected:
  void SetUp() override {
    world_ = GetParam().make(scratch_);
    ASSERT_TRUE(world_.stack);
    // The shared holder makes the lambda below copyable, which it would not be if it owned the
    // unique_ptr itself.
    auto holder = std::make_shared<std::unique_ptr<Stack>>(std::move(world_.stack));
    SetStacksForTesting([holder] {
      std::vector<std::unique_ptr<Stack>> stacks;
      // The stack can be handed over once. After that the holder is empty, and a further call gets
      // an empty list instead of a null stack.
      if (*holder) stacks.push_back(std::move(*holder));
      return stacks;
    });
    ASSERT_EQ(starter_.Run([&] { return api_.Load(); }), 0);
    CwclBluetoothRadios radios;
    ASSERT_EQ(discovery_.EnumRadios(radios), 0);
    // Fatal, since the next line reads item 0.
    ASSERT_EQ(radios.GetCount(), 1);
    // `radios` ends with this function, so the radio is copied into the fixture.
    radio_.Assign(*radios.GetItems(0));
  }
  void TearDown() override {
    // The kit is unloaded while the replaced stack source is still in place; only then is the
    // source taken away.
    api_.Unload();
    SetStacksForTesting({});
  }


  // A client set up for `device`'s file transfer service.
  std::unique_ptr<LoggedClient> ClientFor(BtAddress device, int obex_timeout_ms = 0) {
    // `obex_timeout_ms` of 0 leaves the client's own time-out alone. Tests with a silent device
    // pass a short one so that they do not wait long.
    auto c = std::make_unique<LoggedClient>(log_);
    EXPECT_EQ(c->client.SetTransport(ctBluetooth), 0);
    EXPECT_EQ(c->client.GetBluetoothParams().SetAddress(FormatAddress(device)), 0);
    c->client.GetBluetoothParams().SetRadio(radio_);
    c->client.GetBluetoothParams().SetService(kObexFileTransferClass);
    if (obex_timeout_ms) {
      // These parameters are edited in a local copy and take effect only through SetOBEXParams,
      // unlike the Bluetooth parameters above, which are changed in place.
      CwclOBEXParams p = c->client.GetOBEXParams();
      p.SetTimeout(static_cast<std::uint32_t>(obex_timeout_ms));
      EXPECT_EQ(c->client.SetOBEXParams(p), 0);
    }
    return c;
  }

  // Starts `op` on the starter thread, expects it to start, and waits for
  // its event.
  template <typename Op>
  Seen Do(Op op, const std::string& event) {
    // Run gives back what `op` returned, which says only whether the operation started; its
    // outcome is the code of the event.
    const int started = starter_.Run(op);
    EXPECT_EQ(started, 0) << "starting the operation for " << event;
    // A refused operation raises no event, so waiting would just run into the time-out. The
    // refusal code is passed on as the result, and a caller that expects 0 fails too.
    if (started) return Seen{"(refused)", started};
    Seen s = log_.WaitFor(event);
    // After Connect and OBEXConnect this reads "Connect(0) OBEXConnect(0)". Operations started
    // without Do() are not added, so tests that use them write out the expected text themselves.
    if (!expected_.empty()) expected_ += ' ';
    expected_ += event + "(" + std::to_string(s.code) + ")";
    return s;
  }

  // Link and session up.
  void Open(LoggedClient& c) {
    // The session runs over the link, so the link comes first. Each state is read after the event
    // has come, because the call itself only starts the work.
    ASSERT_EQ(Do([&] { return c.client.Connect(); }, "Connect").code, 0);
    ASSERT_EQ(c.client.GetState(), csConnected);
    ASSERT_EQ(Do([&] { return c.client.OpenOBEXSession(); }, "OBEXConnect").code, 0);
    ASSERT_EQ(c.client.GetOBEXState(), osOpen);
  }

  void ExpectAllOnStarter() {
    // Looks at what the log holds at this moment, so it belongs at the end of a test, after the
    // last event has been waited for.
    for (const auto& s : log_.All()) EXPECT_TRUE(s.on_starter) << s.what << " came on another thread";
  }

  // Declared in this order so that the starter thread ends (and with it
  // every event delivery) before the kit objects and the log go.
  ScratchDir scratch_, local_;
  // SetUp moves the stack out of it; the rest, such as addresses, names and limits, stays for the
  // tests to compare with.
  World world_;
  EventLog log_;
  CwclAPI api_;
  CwclBluetoothDiscovery discovery_;
  CwclBluetoothRadio radio_;
  StarterThread starter_;
  std::string expected_;  // the events Do() waited for, as EventLog::Names() gives them

 public:
  // Done in the constructor, before SetUp loads the kit, so the log knows the starter thread
  // before the first event can arrive.
  KitContract() { log_.SetStarter(starter_.Id()); }
};

TEST_P(KitContract, RadioNamesItselfAndKeepsItsSwitches) {
  EXPECT_TRUE(radio_.Present());
  EXPECT_EQ(radio_.GetAPI(), world_.api);
  String name, address;
  EXPECT_EQ(radio_.GetName(name), 0);
  EXPECT_EQ(tw::ToUtf8(name), tw::ToUtf8(world_.radio_name));
  EXPECT_EQ(radio_.GetAddress(address), 0);
  EXPECT_EQ(tw::ToUtf8(address), tw::ToUtf8(world_.radio_address));
  EXPECT_TRUE(ParseAddress(address));

  // Three values, so that the switch is seen going both ways whatever state the radio started in.
  for (bool want : {false, true, false}) {
    // Starts from the opposite value: a getter that reports success without writing its result is
    // caught.
    bool on = !want;
    EXPECT_EQ(radio_.SetDiscoverable(want), 0);
    EXPECT_EQ(radio_.GetDiscoverable(on), 0);
    EXPECT_EQ(on, want);
    // A stack without this switch is checked after the loop instead.
    if (!world_.connectable_switch) continue;
    on = !want;
    EXPECT_EQ(radio_.SetConnectable(want), 0);
    EXPECT_EQ(radio_.GetConnectable(on), 0);
    EXPECT_EQ(on, want);
  }
  if (!world_.connectable_switch) {
    // Setting the state it has is no change; the other is refused, and the
    // state stays.
    bool now = false, after = false;
    ASSERT_EQ(radio_.GetConnectable(now), 0);
    EXPECT_EQ(radio_.SetConnectable(now), 0);
    EXPECT_EQ(radio_.SetConnectable(!now), kSwitchNotSupported);
    EXPECT_EQ(radio_.GetConnectable(after), 0);
    EXPECT_EQ(after, now);
  }

  // A radio without a stack answers every call with 14, not a crash.
  CwclBluetoothRadio none;
  EXPECT_FALSE(none.Present());
  EXPECT_EQ(none.GetName(name), kApiNotAvailable);
  EXPECT_EQ(none.SetConnectable(true), kApiNotAvailable);
}

// Receives the discovery event for a test. It lives on the test's stack, so it must be unhooked
// from discovery_, which outlives it.
struct DiscoveryLog {
  explicit DiscoveryLog(EventLog& log) : log(log) {}
  void Complete(void*, CwclBluetoothDevices* devices, int error) {
    if (devices) found.Assign(*devices);  // the kit keeps its own list
    // Logged after the list has been copied: the test reads `found` as soon as WaitFor returns.
    // The list is null when a discovery has none to give, and the detail text records which it
    // was.
    log.Add("Discovery", error, devices ? "list" : "(no list)");
  }
  EventLog& log;
  CwclBluetoothDevices found;  // written on the starter thread, read after the event
};

TEST_P(KitContract, DiscoveryFreshFindsDevicesInRangeAndQuickOnlyKnownOnes) {
  if (!world_.phone) GTEST_SKIP() << "the stack under test has no phone";
  DiscoveryLog seen(log_);
  discovery_.OnDiscoveryComplete.Hook(&seen, &DiscoveryLog::Complete);

  // Without a message queue there is no thread to raise the event on.
  EXPECT_NE(discovery_.Discovery(radio_, 1, true), 0);

  const auto start = std::chrono::steady_clock::now();
  // The last argument chooses between asking the air (false) and listing the devices already known
  // (true).
  EXPECT_EQ(starter_.Run([&] { return discovery_.Discovery(radio_, world_.discovery_timeout, false); }), 0);
  // One at a time.
  EXPECT_EQ(starter_.Run([&] { return discovery_.Discovery(radio_, 1, true); }), kDiscoveryActive);
  Seen fresh = log_.WaitFor("Discovery");
  // Measured from before the start to the arrival of the event, so it covers the whole search and
  // can be held against the world's minimum.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(fresh.detail, "list");
  EXPECT_GE(took.count(), world_.min_discovery_ms) << "the time-out was not honoured";
  // Which of the world's devices the list holds (a role left at 0 is not checked).
  auto expect_listed = [&](const char* kind, std::initializer_list<std::pair<BtAddress, bool>> devices) {
    // Takes the addresses when called, so the same lambda serves the fresh and the quick list.
    const std::set<String> listed = Addresses(seen.found);
    for (const auto& [device, in] : devices) {
      if (!device) continue;
      EXPECT_EQ(listed.count(FormatAddress(device)), in ? 1u : 0u) << kind << " " << tw::ToUtf8(FormatAddress(device));
    }
  };
  // A fresh search lists what answers now, so the known device that is out of range must be
  // missing.
  expect_listed("fresh", {{world_.phone, true}, {world_.distant, true}, {world_.gone, false}});

  EXPECT_EQ(starter_.Run([&] { return discovery_.Discovery(radio_, world_.discovery_timeout, true); }), 0);
  Seen quick = log_.WaitFor("Discovery");
  EXPECT_EQ(quick.code, 0);
  // The quick list is the reverse: the absent device is there because it is known. Whether one
  // found a moment ago counts as known differs between stacks, hence the world's own answer for
  // `distant`.
  expect_listed("quick", {{world_.phone, true}, {world_.gone, true}, {world_.distant, world_.quick_keeps_found}});

  ExpectAllOnStarter();
  discovery_.OnDiscoveryComplete.Unhook(&seen, &DiscoveryLog::Complete);
}

TEST_P(KitContract, NamesOfFoundDevicesMayComeLater) {
  if (!world_.distant) GTEST_SKIP() << "the stack under test has no device with a late name";
  DiscoveryLog seen(log_);
  discovery_.OnDiscoveryComplete.Hook(&seen, &DiscoveryLog::Complete);
  // The search makes the distant device known to the stack; without it there would be no name to
  // wait for.
  EXPECT_EQ(starter_.Run([&] { return discovery_.Discovery(radio_, 1, false); }), 0);
  EXPECT_EQ(log_.WaitFor("Discovery").code, 0);
  discovery_.OnDiscoveryComplete.Unhook(&seen, &DiscoveryLog::Complete);

  // A value that is no device's name, so an output left untouched shows up in the comparison.
  String name = u"stale";
  CwclBluetoothDevice phone = DeviceAt(world_.phone);
  EXPECT_EQ(phone.GetName(radio_, name), 0);
  EXPECT_EQ(tw::ToUtf8(name), tw::ToUtf8(world_.phone_name));

  // Not known yet: empty, whatever the code says; then the name.
  CwclBluetoothDevice distant = DeviceAt(world_.distant);
  name = u"stale";
  // The return code is ignored on purpose: a stack may report success with an empty name or an
  // error, as long as the old text is gone.
  distant.GetName(radio_, name);
  EXPECT_EQ(tw::ToUtf8(name), "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // Asks again every 20 ms until there is both success and a name, or the time is up. The
  // comparison after the loop decides the test, so running out of time shows as a wrong name.
  while ((distant.GetName(radio_, name) != 0 || name.empty()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(tw::ToUtf8(name), tw::ToUtf8(world_.distant_name));

  std::uint32_t cod = 0;
  EXPECT_EQ(phone.GetClassOfDevice(radio_, cod), 0);
  EXPECT_EQ(cod, world_.phone_cod);

  // A device the stack never heard of.
  CwclBluetoothDevice stranger = DeviceAt(0x0000000000FFull);
  EXPECT_NE(stranger.GetName(radio_, name), 0);
}

TEST_P(KitContract, ServicesWithAndWithoutAFilter) {
  if (!world_.phone) GTEST_SKIP() << "the stack under test has no phone";
  if (!world_.services) GTEST_SKIP() << "the stack under test cannot reach the phone's services";
  CwclBluetoothDevice phone = DeviceAt(world_.phone);
  CwclBluetoothServices services;
  // A null filter asks for everything the phone offers.
  ASSERT_EQ(phone.EnumServices(radio_, services, nullptr), 0);
  ASSERT_GE(services.GetCount(), 1);
  // Counted rather than just found, since a service listed twice would be a failure too.
  int ftp = 0;
  for (int i = 0; i < services.GetCount(); ++i)
    if (services.GetItems(i)->GetServiceClass() == kObexFileTransferClass) ++ftp;
  EXPECT_EQ(ftp, 1);
  // The exact records are known only for the emulated phone, whose description the test supplies.
  // For other stacks the single file transfer entry has to do.
  if (world_.api == kApiEmulated) {
    ASSERT_EQ(services.GetCount(), 2);
    EXPECT_EQ(tw::ToUtf8(services.GetItems(0)->GetName()), "OBEX File Transfer");
    EXPECT_EQ(tw::ToUtf8(services.GetItems(0)->GetComment()), "Files on the phone");
    EXPECT_EQ(tw::ToUtf8(services.GetItems(1)->GetName()), "Serial Port");
    EXPECT_EQ(services.GetItems(1)->GetChannel(), 3);
  }

  CwclBluetoothServices filtered;
  ASSERT_EQ(phone.EnumServices(radio_, filtered, &kObexFileTransferClass), 0);
  ASSERT_EQ(filtered.GetCount(), 1);
  EXPECT_EQ(filtered.GetItems(0)->GetServiceClass(), kObexFileTransferClass);

  // A filter nothing matches: an empty list, and the old one is not kept.
  ASSERT_EQ(phone.EnumServices(radio_, filtered, &kVendorObexClass), 0);
  EXPECT_EQ(filtered.GetCount(), 0);

  if (world_.gone) {
    CwclBluetoothDevice gone = DeviceAt(world_.gone);
    // The device is known but cannot be reached, so asking for its services must fail rather than
    // give an empty list.
    EXPECT_NE(gone.EnumServices(radio_, filtered, nullptr), 0);
  }
}

TEST_P(KitContract, PairingTakesOnlyTheRightPinAndUnpairingUndoesIt) {
  if (!world_.phone) GTEST_SKIP() << "the stack under test has no phone";
  CwclBluetoothDevice phone = DeviceAt(world_.phone);
  // Starts as true so that the first check fails if GetPaired leaves it untouched.
  bool paired = true;
  ASSERT_EQ(phone.GetPaired(radio_, paired), 0);
  EXPECT_FALSE(paired);

  // One digit more than the right PIN. The failed attempt must not leave the device half paired,
  // which the next lines check.
  EXPECT_EQ(phone.Pair(radio_, world_.phone_pin + u"9"), kPairingFailed);
  ASSERT_EQ(phone.GetPaired(radio_, paired), 0);
  EXPECT_FALSE(paired);

  EXPECT_EQ(phone.Pair(radio_, world_.phone_pin), 0);
  ASSERT_EQ(phone.GetPaired(radio_, paired), 0);
  EXPECT_TRUE(paired);

  EXPECT_EQ(phone.Unpair(radio_), 0);
  ASSERT_EQ(phone.GetPaired(radio_, paired), 0);
  EXPECT_FALSE(paired);

  if (world_.distant) {
    // Found first, as the user finds a device before pairing it.
    DiscoveryLog seen(log_);
    // The fixture's discovery_ raises the event, so the search runs on the radio the pairing uses.
    discovery_.OnDiscoveryComplete.Hook(&seen, &DiscoveryLog::Complete);
    EXPECT_EQ(starter_.Run([&] { return discovery_.Discovery(radio_, world_.discovery_timeout, false); }), 0);
    EXPECT_EQ(log_.WaitFor("Discovery").code, 0);
    discovery_.OnDiscoveryComplete.Unhook(&seen, &DiscoveryLog::Complete);
    CwclBluetoothDevice distant = DeviceAt(world_.distant);
    EXPECT_EQ(distant.Pair(radio_, u"0000"), kPairingFailed);
    // As with the phone, the refused PIN has to leave the device unpaired.
    ASSERT_EQ(distant.GetPaired(radio_, paired), 0);
    EXPECT_FALSE(paired);
  }
}

TEST_P(KitContract, FtpClientFullRequestSetWithEveryEventOnTheStartingThread) {
  if (!world_.phone) GTEST_SKIP() << "the stack under test has no phone";
  if (!world_.services) GTEST_SKIP() << "the stack under test cannot reach the phone's services";
  if (world_.served.empty()) GTEST_SKIP() << "the phone's files are not the test's";
  tw::obex::test::ScratchDir& local = local_;
  // The phone serves this folder on the local disk, so the test can set up files and look at
  // results behind the client's back.
  const std::string served = tw::ToUtf8(world_.served);
  auto at = [&](const std::string& rel) { return std::filesystem::path(served) / rel; };
  std::filesystem::create_directories(at("Sub"));
  std::ofstream(at("a.txt"), std::ios::binary) << "hello";
  std::ofstream(at("Sub/inner.bin"), std::ios::binary) << std::string(1000, 'i');
  // An OBEX packet holds at most 65535 bytes, so 150000 bytes need at least three and the put has
  // progress to report.
  const std::string upload(150000, 'u');
  local.Write("up.bin", upload);

  auto c = ClientFor(world_.phone);
  CwclFTPClient& ftp = c->client;
  Open(*c);

  Seen dir = Do([&] { return ftp.Dir(); }, "Dir");
  EXPECT_EQ(dir.code, 0);
  // The detail gives folders as d: and files as f: with their size, here 5 for "hello".
  EXPECT_EQ(dir.detail, "d:Sub f:a.txt(5)");

  EXPECT_EQ(Do([&] { return ftp.SetPath(u"Sub"); }, "SetPath").code, 0);
  EXPECT_EQ(Do([&] { return ftp.Dir(); }, "Dir").detail, "f:inner.bin(1000)");
  EXPECT_EQ(Do([&] { return ftp.SetPath(u".."); }, "SetPath").code, 0);
  EXPECT_EQ(Do([&] { return ftp.Dir(); }, "Dir").detail, "d:Sub f:a.txt(5)");
  EXPECT_EQ(Do([&] { return ftp.SetPath(u"Sub"); }, "SetPath").code, 0);
  // A lone backslash leads to the root, not one level up; the listing after it proves where the
  // client ended.
  EXPECT_EQ(Do([&] { return ftp.SetPath(u"\\"); }, "SetPath").code, 0);
  EXPECT_EQ(Do([&] { return ftp.Dir(); }, "Dir").detail, "d:Sub f:a.txt(5)");
  // The refused change leaves the current folder as it was: the MakeDir that follows still creates
  // New in the root.
  EXPECT_NE(Do([&] { return ftp.SetPath(u"NoSuchFolder"); }, "SetPath").code, 0);

  // MakeDir creates the folder and enters it.
  EXPECT_EQ(Do([&] { return ftp.MakeDir(u"New"); }, "MakeDir").code, 0);
  EXPECT_TRUE(std::filesystem::is_directory(at("New")));
  // The empty listing shows that the client is inside the new folder; in the root it would list
  // Sub and a.txt.
  EXPECT_EQ(Do([&] { return ftp.Dir(); }, "Dir").detail, "");
  EXPECT_EQ(Do([&] { return ftp.SetPath(u".."); }, "SetPath").code, 0);

  {
    // The stream is only lent to Put, so it has to stay open until the completion. Do() waits for
    // that before the block closes the file.
    CwclFileStream source(local.Str("up.bin"), kGenericRead, kFileShareRead, kOpenExisting);
    ASSERT_TRUE(source.IsValid());
    EXPECT_EQ(Do([&] { return ftp.Put(u"up.bin", source, u""); }, "Put").code, 0);
  }
  // The put's reports: those right before its completion (listings report
  // their progress too).
  std::vector<Seen> progress;
  {
    const auto seen = log_.All();
    // Finds the completion, then walks back over the reports directly before it. A log of Dir,
    // Progress, Progress, Put gives the two reports and stops at Dir.
    auto end = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.what == "Put"; });
    auto begin = end;
    while (begin != seen.begin() && std::prev(begin)->what == "Progress") --begin;
    progress.assign(begin, end);
  }
  // Fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].position, progress[i - 1].position);
  EXPECT_EQ(progress.back().total, upload.size());
  // The last report may come before the final bytes are through, so its position may fall short of
  // the size but not exceed it.
  EXPECT_LE(progress.back().position, upload.size());
  {
    std::ifstream in(at("up.bin"), std::ios::binary);
    // Read from the served folder, so this compares what the device stored, not what the client
    // says it sent.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), upload);
  }
  // Every progress report came before the completion.
  const auto all = log_.All();
  const auto put = std::find_if(all.begin(), all.end(), [](const Seen& s) { return s.what == "Put"; });
  EXPECT_TRUE(std::none_of(put, all.end(), [](const Seen& s) { return s.what == "Progress"; }));

  Seen got = Do([&] { return ftp.Get(u"a.txt", u"", local.Str("got.txt")); }, "Get");
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.detail, "stream of 5");
  EXPECT_EQ(local.Read("got.txt"), "hello");
  Seen missing = Do([&] { return ftp.Get(u"missing.txt", u"", local.Str("missing.txt")); }, "Get");
  // A missing remote file gives its own code and no stream, and it must not leave an empty local
  // file behind.
  EXPECT_EQ(missing.code, kNotFound);
  EXPECT_EQ(missing.detail, "(no stream)");
  EXPECT_FALSE(local.Exists("missing.txt"));

  EXPECT_EQ(Do([&] { return ftp.Copy(u"up.bin", u"copied.bin"); }, "Copy").code, 0);
  EXPECT_TRUE(std::filesystem::exists(at("up.bin")));
  // A copy keeps its source; the move further down must remove it.
  EXPECT_EQ(std::filesystem::file_size(at("copied.bin")), std::filesystem::file_size(at("up.bin")));
  EXPECT_EQ(Do([&] { return ftp.Copy(u"up.bin", u"copied.bin"); }, "Copy").code, kDeviceForbidden);  // there already
  EXPECT_EQ(Do([&] { return ftp.Delete(u"copied.bin"); }, "Delete").code, 0);
  EXPECT_EQ(Do([&] { return ftp.Move(u"up.bin", u"moved.bin"); }, "Move").code, 0);
  EXPECT_FALSE(std::filesystem::exists(at("up.bin")));
  EXPECT_TRUE(std::filesystem::exists(at("moved.bin")));

  EXPECT_EQ(Do([&] { return ftp.Delete(u"moved.bin"); }, "Delete").code, 0);
  EXPECT_FALSE(std::filesystem::exists(at("moved.bin")));
  EXPECT_EQ(Do([&] { return ftp.Delete(u"New"); }, "Delete").code, 0);
  EXPECT_FALSE(std::filesystem::exists(at("New")));

  // Closing the session leaves the link up. The two states are separate, and only Disconnect ends
  // the link.
  Do([&] { return ftp.CloseOBEXSession(); }, "OBEXDisconnect");
  EXPECT_EQ(ftp.GetOBEXState(), osClosed);
  EXPECT_EQ(ftp.GetState(), csConnected);
  Do([&] { return ftp.Disconnect(); }, "Disconnect");
  EXPECT_EQ(ftp.GetState(), csDisconnected);

  // Each request gave exactly one completion, and nothing came after the end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The pause gives a stray or doubled event time to show up. Progress reports are in the log as
  // well but do not count in this text, which holds completions only.
  EXPECT_EQ(log_.Names(), expected_);
  ExpectAllOnStarter();
}

TEST_P(KitContract, RequestsThatCannotStartAreRefusedAtOnce) {
  if (!world_.phone) GTEST_SKIP() << "the stack under test has no phone";
  if (!world_.services) GTEST_SKIP() << "the stack under test cannot reach the phone's services";
  // The empty file makes a put whose argument is wrong. The one-byte file makes a valid one, so
  // that it can be refused only for the state.
  local_.Write("empty.bin", "");
  local_.Write("one.bin", "1");
  CwclFileStream empty(local_.Str("empty.bin"), kGenericRead, kFileShareRead, kOpenExisting);
  CwclFileStream one(local_.Str("one.bin"), kGenericRead, kFileShareRead, kOpenExisting);
  auto c = ClientFor(world_.phone);
  CwclFTPClient& ftp = c->client;
  const String to = local_.Str("to.bin");

  struct Case {
    const char* what;
    std::function<int()> call;
  };
  // Invalid arguments, whatever the state.
  const std::vector<Case> invalid = {
      {"SetPath empty", [&] { return ftp.SetPath(u""); }},
      {"MakeDir empty", [&] { return ftp.MakeDir(u""); }},
      {"Delete empty", [&] { return ftp.Delete(u""); }},
      {"Move empty source", [&] { return ftp.Move(u"", u"b"); }},
      {"Move empty target", [&] { return ftp.Move(u"a", u""); }},
      {"Copy empty source", [&] { return ftp.Copy(u"", u"b"); }},
      {"Copy empty target", [&] { return ftp.Copy(u"a", u""); }},
      {"Get empty name", [&] { return ftp.Get(u"", u"", to); }},
      {"Get empty local path", [&] { return ftp.Get(u"a", u"", u""); }},
      {"Put empty name", [&] { return ftp.Put(u"", one, u""); }},
      {"Put empty file", [&] { return ftp.Put(u"empty.bin", empty, u""); }},
  };
  // Requests that need a session.
  const std::vector<Case> session = {
      {"SetPath", [&] { return ftp.SetPath(u"Sub"); }},
      {"Dir", [&] { return ftp.Dir(); }},
      {"MakeDir", [&] { return ftp.MakeDir(u"x"); }},
      {"Delete", [&] { return ftp.Delete(u"x"); }},
      {"Move", [&] { return ftp.Move(u"x", u"y"); }},
      {"Copy", [&] { return ftp.Copy(u"x", u"y"); }},
      {"Get", [&] { return ftp.Get(u"x", u"", to); }},
      {"Put", [&] { return ftp.Put(u"one.bin", one, u""); }},
      {"CloseOBEXSession", [&] { return ftp.CloseOBEXSession(); }},
  };
  // The calls go through the starter thread, where they could start, so that the missing queue is
  // not what refuses them.
  auto expect_all = [&](const std::vector<Case>& cases, int code, const char* state) {
    for (const auto& k : cases) EXPECT_EQ(starter_.Run(k.call), code) << k.what << " " << state;
  };

  // Arguments are checked before the state: SetPath with an empty name gives kInvalidArgument
  // here, although there is no link either.
  expect_all(invalid, kInvalidArgument, "without a link");
  expect_all(session, kNotConnected, "without a link");
  EXPECT_EQ(starter_.Run([&] { return ftp.OpenOBEXSession(); }), kNotConnected);
  EXPECT_EQ(starter_.Run([&] { return ftp.Disconnect(); }), kNotConnected);

  ASSERT_EQ(Do([&] { return ftp.Connect(); }, "Connect").code, 0);
  expect_all(invalid, kInvalidArgument, "without a session");
  // With the link up the same calls change from kNotConnected to kSessionNotActive, so a caller
  // can tell which step is missing.
  expect_all(session, kSessionNotActive, "without a session");
  EXPECT_NE(starter_.Run([&] { return ftp.Connect(); }), 0) << "a second link";

  ASSERT_EQ(Do([&] { return ftp.OpenOBEXSession(); }, "OBEXConnect").code, 0);
  // Only the invalid calls are repeated now; the others would really start.
  expect_all(invalid, kInvalidArgument, "with a session");
  EXPECT_NE(starter_.Run([&] { return ftp.OpenOBEXSession(); }), 0) << "a second session";

  // Off a thread without a message queue nothing starts: its event would be lost.
  EXPECT_NE(ftp.Dir(), 0);

  // The session is left open on purpose, to see that ending the link closes it with an event of
  // its own.
  Do([&] { return ftp.Disconnect(); }, "Disconnect");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // No refused request raised an event; the session's end came with the link's.
  EXPECT_EQ(log_.Names(), "Connect(0) OBEXConnect(0) OBEXDisconnect(0) Disconnect(0)");
  ExpectAllOnStarter();
}

TEST_P(KitContract, OneOBEXRequestAtATimeAndDisconnectEndsTheRunningOneWith47) {
  if (!world_.stall) GTEST_SKIP() << "the stack under test has no device that falls silent";
  local_.Write("one.bin", "1");
  CwclFileStream one(local_.Str("one.bin"), kGenericRead, kFileShareRead, kOpenExisting);
  auto c = ClientFor(world_.stall);
  CwclFTPClient& ftp = c->client;
  Open(*c);

  // The device says nothing more: the listing waits for its answer.
  ASSERT_EQ(starter_.Run([&] { return ftp.Dir(); }), 0);
  // Each would be valid on an idle session, so kBusy can come only from the listing that still
  // waits. Opening and closing the session count as requests too.
  const std::vector<std::pair<const char*, std::function<int()>>> others = {
      {"Dir", [&] { return ftp.Dir(); }},
      {"SetPath", [&] { return ftp.SetPath(u"Sub"); }},
      {"MakeDir", [&] { return ftp.MakeDir(u"x"); }},
      {"Delete", [&] { return ftp.Delete(u"x"); }},
      {"Move", [&] { return ftp.Move(u"x", u"y"); }},
      {"Get", [&] { return ftp.Get(u"x", u"", local_.Str("x")); }},
      {"Put", [&] { return ftp.Put(u"one.bin", one, u""); }},
      {"CloseOBEXSession", [&] { return ftp.CloseOBEXSession(); }},
      {"OpenOBEXSession", [&] { return ftp.OpenOBEXSession(); }},
  };
  for (const auto& [what, call] : others) EXPECT_EQ(starter_.Run(call), kBusy) << what;

  // Disconnect is the one call here that is not refused as busy; otherwise a silent device could
  // not be left.
  ASSERT_EQ(starter_.Run([&] { return ftp.Disconnect(); }), 0);
  EXPECT_EQ(log_.WaitFor("Dir").code, kLinkLost);
  log_.WaitFor("OBEXDisconnect");
  log_.WaitFor("Disconnect");
  EXPECT_EQ(ftp.GetState(), csDisconnected);
  EXPECT_EQ(ftp.GetOBEXState(), osClosed);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The order is part of the contract: first the request that was cut short, then the session,
  // then the link.
  EXPECT_EQ(log_.Names(), "Connect(0) OBEXConnect(0) Dir(47) OBEXDisconnect(0) Disconnect(0)");
  ExpectAllOnStarter();
}

TEST_P(KitContract, DisconnectRightAfterARequestStartedEndsItWith47) {
  if (!world_.phone) GTEST_SKIP() << "the stack under test has no phone";
  if (!world_.services) GTEST_SKIP() << "the stack under test cannot reach the phone's services";
  auto c = ClientFor(world_.phone);
  CwclFTPClient& ftp = c->client;
  Open(*c);
  // In one go, as a user's quick disconnect does: the request may not have
  // reached the device yet, and still ends as one the link loss cut short.
  EXPECT_EQ(starter_.Run([&] {
              const int r = ftp.Dir();
              // If the listing is refused, its own code is returned instead of being hidden by the
              // result of Disconnect.
              return r ? r : ftp.Disconnect();
            }),
            0);
  EXPECT_EQ(log_.WaitFor("Dir").code, kLinkLost);
  log_.WaitFor("Disconnect");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(log_.Names(), "Connect(0) OBEXConnect(0) Dir(47) OBEXDisconnect(0) Disconnect(0)");
  ExpectAllOnStarter();
}

TEST_P(KitContract, LinkLostInsideATransferEndsItWith47ThenTheSessionAndLinkEvents) {
  if (!world_.cut) GTEST_SKIP() << "the stack under test has no device whose link drops";
  if (world_.served.empty()) GTEST_SKIP() << "the phone's files are not the test's";
  // At 65535 bytes per packet at most, 200000 bytes take four or more, which gives the link room
  // to drop in the middle of the transfer.
  std::ofstream(std::filesystem::path(tw::ToUtf8(world_.served)) / "big.bin", std::ios::binary)
      << std::string(200000, 'b');
  auto c = ClientFor(world_.cut);
  CwclFTPClient& ftp = c->client;
  Open(*c);

  // Started directly, since the wait below expects a failure and the final check spells out the
  // whole sequence.
  ASSERT_EQ(starter_.Run([&] { return ftp.Get(u"big.bin", u"", local_.Str("big.bin")); }), 0);
  Seen got = log_.WaitFor("Get");
  EXPECT_EQ(got.code, kLinkLost);
  EXPECT_EQ(got.detail, "(no stream)");
  log_.WaitFor("OBEXDisconnect");
  log_.WaitFor("Disconnect");
  EXPECT_EQ(ftp.GetState(), csDisconnected);
  // Nothing half-received is left behind.
  EXPECT_TRUE(local_.List().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(log_.Names(), "Connect(0) OBEXConnect(0) Get(47) OBEXDisconnect(0) Disconnect(0)");

  // The link can be set up again afterwards.
  log_.Clear();
  ASSERT_EQ(Do([&] { return ftp.Connect(); }, "Connect").code, 0);
  Do([&] { return ftp.Disconnect(); }, "Disconnect");
  ExpectAllOnStarter();
}

TEST_P(KitContract, SilentPeerEndsTheRequestWith43) {
  if (!world_.mute) GTEST_SKIP() << "the stack under test has no device that never answers";
  // The session open waits the OBEX time-out, then the link is given up.
  {
    // 300 ms is the time-out of the OBEX layer. The link itself comes up normally, since the
    // device is silent only above it.
    auto c = ClientFor(world_.mute, 300);
    ASSERT_EQ(Do([&] { return c->client.Connect(); }, "Connect").code, 0);
    ASSERT_EQ(starter_.Run([&] { return c->client.OpenOBEXSession(); }), 0);
    EXPECT_EQ(log_.WaitFor("OBEXConnect").code, kTimeout);
    log_.WaitFor("Disconnect");
    EXPECT_EQ(c->client.GetOBEXState(), osClosed);
    EXPECT_EQ(c->client.GetState(), csDisconnected);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No OBEXDisconnect here: a session that never opened has nothing to close, so the failed open
    // is followed by the link's end alone.
    EXPECT_EQ(log_.Names(), "Connect(0) OBEXConnect(43) Disconnect(0)");
  }
  // A put to a device that stopped answering after the session opened.
  if (!world_.stall) GTEST_SKIP() << "the stack under test has no device that falls silent";
  log_.Clear();
  local_.Write("up.bin", std::string(5000, 'u'));
  // Declared before the client, so it is destroyed after it and outlives a put that still reads
  // from it.
  CwclFileStream source(local_.Str("up.bin"), kGenericRead, kFileShareRead, kOpenExisting);
  auto c = ClientFor(world_.stall, 300);
  Open(*c);
  ASSERT_EQ(starter_.Run([&] { return c->client.Put(u"up.bin", source, u""); }), 0);
  EXPECT_EQ(log_.WaitFor("Put").code, kTimeout);
  // A time-out inside an open session ends the session too, so unlike the first half this one has
  // an OBEXDisconnect to wait for.
  log_.WaitFor("OBEXDisconnect");
  log_.WaitFor("Disconnect");
  EXPECT_EQ(c->client.GetState(), csDisconnected);
  ExpectAllOnStarter();
}

TEST_P(KitContract, TerminateStopsATransferWith32EvenBeforeItRuns) {
  if (!world_.stall) GTEST_SKIP() << "the stack under test has no device that falls silent";
  local_.Write("up.bin", std::string(5000, 'u'));
  CwclFileStream source(local_.Str("up.bin"), kGenericRead, kFileShareRead, kOpenExisting);
  auto c = ClientFor(world_.stall, 1000);
  // Without a link there is nothing to stop, and the call says so instead of reporting success.
  EXPECT_EQ(c->client.Terminate(), kNotConnected);
  Open(*c);
  // Started and stopped in one go, as a user's quick cancel does: the stop
  // must not be lost because the transfer had not begun yet.
  EXPECT_EQ(starter_.Run([&] {
              const int r = c->client.Put(u"up.bin", source, u"");
              return r ? r : c->client.Terminate();
            }),
            0);
  EXPECT_EQ(log_.WaitFor("Put").code, kCancelled);
  // A device that does not answer the stop loses its link; else we end it.
  if (c->client.GetState() == csConnected) {
    EXPECT_EQ(starter_.Run([&] { return c->client.Disconnect(); }), 0);
  }
  log_.WaitFor("Disconnect");
  // A stop asked for with no transfer running does not stop the next one.
  if (world_.phone && !world_.served.empty()) {
    log_.Clear();
    auto phone = ClientFor(world_.phone);
    Open(*phone);
    // The session is open but idle. The call succeeds and must leave no mark behind, which the put
    // after it proves by finishing with 0.
    EXPECT_EQ(starter_.Run([&] { return phone->client.Terminate(); }), 0);
    EXPECT_EQ(Do([&] { return phone->client.Put(u"up.bin", source, u""); }, "Put").code, 0);
    Do([&] { return phone->client.Disconnect(); }, "Disconnect");
  }
  ExpectAllOnStarter();
}

// The whole suite runs once per stack, with the case's name as the test name suffix. GoogleTest
// needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stacks, KitContract, ::testing::ValuesIn(ContractStacks()),
                         [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wcl::test
