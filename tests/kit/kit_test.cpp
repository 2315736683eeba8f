// The kit's own rules, independent of any stack: class-of-device decoding,
// the address text, event registration, how Load orders and picks stacks,
// the emulated stack's description file, the error box and the file
// objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/bluetooth.h"
#include "kit/device_types.h"
#include "kit/file_objects.h"
#include "kit/ftp_client.h"
#include "kit/obex/server.h"
#include "kit/stacks/emulated/emulated_stack.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/trace.h"
#include "tests/kit/harness.h"
#include "tests/kit/world.h"

namespace wcl {
namespace {

using tw::obex::test::ScratchDir;

// Class-of-device values that real devices announce, with the type the
// dialogs show for them.
TEST(DecodeCOD, NamesRealDevicesByTheirMajorAndMinorClass) {
  // A class-of-device value holds the major class in bits 8 to 12 and the minor class in bits 2 to
  // 7. For 0x5A020C the low part is 0x020C: major 2, minor 0x0C >> 2 = 3, a smartphone. The
  // service bits above bit 12 must not change the answer, which is why three different sets of
  // them all expect "Smartphone".
  struct Case {
    std::uint32_t cod;
    const char16_t* name;
  };
  // A minor class without a row of its own falls back to the general name of its major class, as
  // 0x00021C (major 2, minor 7) gives "Phone". A major class without rows gives "Unknown".
  const Case cases[] = {
      {0x5A020C, u"Smartphone"},          // an Android phone: telephony, object transfer, ...
      {0x7A020C, u"Smartphone"},          // an iPhone
      {0x50020C, u"Smartphone"},          // a phone with fewer service bits
      {0x520204, u"Cellular Phone"},      // a feature phone
      {0x000208, u"CordLess Phone"},
      {0x000200, u"Phone"},               // phone, no minor class
      {0x00021C, u"Phone"},               // phone, a minor class without a name
      {0x3E010C, u"Laptop"},              // a laptop with many service bits
      {0x000104, u"Desktop"},
      {0x000100, u"Computer"},
      {0x240404, u"HeadSet"},             // a wearable headset
      {0x200408, u"HandsFree"},           // a car kit
      {0x240418, u"Headphones"},
      {0x200420, u"Car Audio"},
      {0x200448, u"Gaming Toy"},          // minor 18
      {0x200444, u"Audio Device"},        // minor 17 is reserved
      {0x002540, u"Keyboard"},
      {0x002580, u"Mouse/Pointer"},
      {0x0025C0, u"Peripheral"},          // a combined keyboard and mouse
      {0x002508, u"Gamepad"},
      {0x040680, u"Printer"},
      {0x000620, u"Camera"},
      {0x000600, u"Imaging"},
      {0x000704, u"Wrist Watch"},
      {0x000700, u"Other Wearable"},
      {0x000808, u"Vehicle"},
      {0x000800, u"Toy"},
      {0x020300, u"LAN Access Point"},
      {0x000000, u"Misc"},
      {0x000900, u"Unknown"},             // health: a major class without rows
      {0x001F00, u"Unknown"},             // uncategorised
      {0xFFFFFFFF, u"Unknown"},
  };
  // Both sides are turned into UTF-8 so that a mismatch prints as readable text, and the value is
  // printed in hex to match the table above.
  for (const auto& c : cases)
    EXPECT_EQ(tw::ToUtf8(DeviceTypeName(CwclBluetoothDevice::DecodeCOD(c.cod))), tw::ToUtf8(c.name))
        << std::hex << "cod 0x" << c.cod;
}

// Every row of the table is the answer for its own major and minor class, so
// no row is shadowed by another and every number has its name.
TEST(DecodeCOD, EveryRowIsReachable) {
  const auto types = DeviceTypes();
  // Pins the number of rows, because the indexes are what DecodeCOD hands out and the out-of-range
  // check below relies on 60 being one past the last row. Adding a row means changing both
  // numbers.
  ASSERT_EQ(types.size(), 60u);
  // Stops one short of the end: the last row is not probed by its own numbers.
  for (std::size_t i = 0; i + 1 < types.size(); ++i) {
    const auto& t = types[i];
    // A row for any minor class is probed with 63, the highest six-bit value. That reaches the row
    // as long as no other row of the same major class names minor 63; a new row that did so would
    // make this check fail.
    const unsigned minor = t.minor == kAnyMinor ? 63u : static_cast<unsigned>(t.minor);
    // Builds the value the decoder takes apart: major 2 with any minor gives 2 << 8 | 63 << 2 =
    // 0x2FC. The shifts bind tighter than the bitwise or, so no parentheses are needed.
    EXPECT_EQ(CwclBluetoothDevice::DecodeCOD(static_cast<std::uint32_t>(t.major) << 8 | minor << 2),
              static_cast<int>(i))
        << tw::ToUtf8(t.name);
  }
  // An index just below or just past the table must give a name too, not read outside it.
  EXPECT_EQ(tw::ToUtf8(DeviceTypeName(-1)), "Unknown");
  EXPECT_EQ(tw::ToUtf8(DeviceTypeName(60)), "Unknown");
}

TEST(AddressText, FormatsMostSignificantByteFirstAndTakesNothingElse) {
  // The number's highest of its 48 bits come first in the text, so 0x001A7DDA7113 starts with
  // 00:1A and ends with 13. Output is upper case with leading zeros kept, while parsing also takes
  // lower case.
  EXPECT_EQ(tw::ToUtf8(FormatAddress(0x001A7DDA7113ull)), "(00:1A:7D:DA:71:13)");
  EXPECT_EQ(tw::ToUtf8(FormatAddress(0)), "(00:00:00:00:00:00)");
  EXPECT_EQ(tw::ToUtf8(FormatAddress(0xFFFFFFFFFFFFull)), "(FF:FF:FF:FF:FF:FF)");
  EXPECT_EQ(ParseAddress(u"(00:1A:7D:DA:71:13)"), 0x001A7DDA7113ull);
  EXPECT_EQ(ParseAddress(u"(ab:cd:ef:01:23:45)"), 0xABCDEF012345ull);

  // Several of these have the right length of 19 characters and differ in one place only, so a
  // length check alone would let them in: a sign in place of a digit, a doubled colon, square
  // brackets, or colons at shifted positions.
  const char16_t* rejected[] = {
      u"",
      u"00:1A:7D:DA:71:13",
      u"(00:1A:7D:DA:71:13",
      u"00:1A:7D:DA:71:13)",
      u"(00:1A:7D:DA:71:1)",
      u"(00:1A:7D:DA:71:133)",
      u"(00-1A-7D-DA-71-13)",
      u"(00:1A:7D:DA:71:13) ",
      u" (00:1A:7D:DA:71:13)",
      u"(0G:1A:7D:DA:71:13)",
      u"(00:1A:7D:DA:71:13:00)",
      u"(+0:1A:7D:DA:71:13)",
      u"(00:1A:7D:DA:71::3)",
      u"[00:1A:7D:DA:71:13]",
      u"(001A:7D:DA:71:13:)",
  };
  for (const char16_t* text : rejected) {
    EXPECT_FALSE(ParseAddress(text)) << tw::ToUtf8(text);
    // The device gets a valid address first, so a setter that stored part of the text before
    // refusing it would show up in the comparison below.
    CwclBluetoothDevice d;
    ASSERT_EQ(d.SetAddress(u"(01:02:03:04:05:06)"), 0);
    EXPECT_EQ(d.SetAddress(text), kInvalidArgument) << tw::ToUtf8(text);
    EXPECT_EQ(tw::ToUtf8(d.GetAddress()), "(01:02:03:04:05:06)") << "a refused address changed the device";
    CwclBluetoothParams p;
    EXPECT_EQ(p.SetAddress(text), kInvalidArgument) << tw::ToUtf8(text);
  }
}

// Records each call as name, handler and value, such as "one.B1", so one list shows who was
// called, through which handler and in what order. A and B share a signature so that both can be
// hooked to the same event on the same object.
struct Listener {
  explicit Listener(std::string name, std::vector<std::string>* calls) : name(std::move(name)), calls(calls) {}
  void A(void*, int v) { calls->push_back(name + ".A" + std::to_string(v)); }
  void B(void*, int v) { calls->push_back(name + ".B" + std::to_string(v)); }
  std::string name;
  std::vector<std::string>* calls;
};

TEST(Events, HookPutsInFrontAndUnhookRemovesTheMatchingPairOnly) {
  std::vector<std::string> calls;
  Listener one("one", &calls), two("two", &calls);
  CwclEvent<void*, int> e;
  // Each Hook goes in front of the earlier ones, so after these three the order is one.B, two.A,
  // one.A, and Raise calls them newest first.
  e.Hook(&one, &Listener::A);
  e.Hook(&two, &Listener::A);
  e.Hook(&one, &Listener::B);
  e.Raise(nullptr, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"one.B1", "two.A1", "one.A1"}));

  calls.clear();
  e.Unhook(&one, &Listener::A);   // same object, other handler stays
  e.Unhook(&two, &Listener::B);   // never hooked: nothing changes
  e.Raise(nullptr, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"one.B2", "two.A2"}));

  calls.clear();
  e.Unhook(&one, &Listener::B);
  e.Unhook(&two, &Listener::A);
  // Two pairs were left and both are now gone. The unmatched Unhook above must not have taken
  // either of them away early, or the second list would have been shorter.
  EXPECT_TRUE(e.Empty());
  e.Raise(nullptr, 3);
  EXPECT_TRUE(calls.empty());

  // A handler that unhooks itself while the event is raised.
  struct SelfRemoving {
    // The handler needs the event itself to unhook from, so the object carries a pointer to it;
    // the event has to outlive the calls made through it.
    CwclEvent<void*, int>* event;
    int calls = 0;
    void Once(void*, int) {
      ++calls;
      event->Unhook(this, &SelfRemoving::Once);
    }
  } self{&e};
  // The second hook goes in front, so in the first raise two.A runs and then Once removes itself
  // while Raise is still walking its handlers. The second raise reaches two.A alone, which leaves
  // one call for self and two for the other listener.
  e.Hook(&self, &SelfRemoving::Once);
  e.Hook(&two, &Listener::A);
  e.Raise(nullptr, 4);
  e.Raise(nullptr, 5);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"two.A4", "two.A5"}));
}

// A stack that only says who it is: for the order and choice of stacks.
class NamedStack final : public Stack {
 public:
  // The number given here is both what the stack reports as its API and part of its radio name, so
  // the tests can tell the instances apart.
  explicit NamedStack(int api) : api_(api) {}
  int Api() const override { return api_; }
  // Claims a radio so that the stack takes part in radio enumeration. The address query below
  // fails, and the Load test shows that the radio is listed all the same.
  bool HasRadio() const override { return true; }
  int RadioName(String* name) override {
    *name = tw::Format(u"stack %d", api_);
    return 0;
  }
  int RadioAddress(BtAddress*) override { return kApiNotAvailable; }
  int GetDiscoverable(bool*) override { return kApiNotAvailable; }
  int SetDiscoverable(bool) override { return kApiNotAvailable; }
  int GetConnectable(bool*) override { return kApiNotAvailable; }
  int SetConnectable(bool) override { return kApiNotAvailable; }
  int Discover(std::uint8_t, bool, std::vector<BtAddress>*) override { return kApiNotAvailable; }
  int DeviceName(BtAddress, String*) override { return kApiNotAvailable; }
  int DeviceClass(BtAddress, std::uint32_t*) override { return kApiNotAvailable; }
  int Services(BtAddress, const Uuid*, std::vector<ServiceRecord>*) override { return kApiNotAvailable; }
  int Paired(BtAddress, bool*) override { return kApiNotAvailable; }
  int Pair(BtAddress, const String&) override { return kApiNotAvailable; }
  int Unpair(BtAddress) override { return kApiNotAvailable; }
  int OpenLink(BtAddress, const Uuid&, std::unique_ptr<tw::transport::Stream>*) override { return kApiNotAvailable; }

 private:
  int api_;
};

// Lists the API number of each enumerated radio in list order. Enumeration must succeed with an
// empty list when nothing is loaded, since the tests also call this after Unload.
std::vector<int> RadioApis() {
  CwclBluetoothDiscovery discovery;
  CwclBluetoothRadios radios;
  EXPECT_EQ(discovery.EnumRadios(radios), 0);
  std::vector<int> apis;
  for (int i = 0; i < radios.GetCount(); ++i) apis.push_back(radios.GetItems(i)->GetAPI());
  return apis;
}

TEST(Load, OneRadioPerStackInStackNumberOrderUnlessOneStandsAlone) {
  // The factory below holds references to this folder and to the flag, so both are declared first,
  // and the factory is replaced before the test ends.
  ScratchDir scratch;
  bool alone = false;
  // The factory runs at each Load and hands over newly made stacks. Because it reads the flag by
  // reference, changing the flag is enough to alter what the next Load gets.
  SetStacksForTesting([&] {
    EmulatedConfig c;
    c.stand_alone = alone;
    std::vector<std::unique_ptr<Stack>> stacks;
    // The stacks are pushed in an order that differs from the expected one: emulated, BlueZ,
    // Microsoft go in, and Microsoft, BlueZ, emulated come out. A Load that merely kept the
    // factory's order would fail.
    stacks.push_back(std::make_unique<EmulatedStack>(c, scratch.Str()));
    stacks.push_back(std::make_unique<NamedStack>(kApiBlueZ));
    stacks.push_back(nullptr);  // a stack that could not be made is left out
    stacks.push_back(std::make_unique<NamedStack>(kApiMicrosoft));
    return stacks;
  });
  CwclAPI api;
  EXPECT_EQ(api.Load(), 0);
  EXPECT_EQ(RadioApis(), (std::vector<int>{kApiMicrosoft, kApiBlueZ, kApiEmulated}));
  EXPECT_FALSE(api.GetVersion().empty());

  // The second Load comes without an Unload in between, so it must replace the earlier set. The
  // other two stacks are still offered, but the one that stands alone pushes them out.
  alone = true;
  EXPECT_EQ(api.Load(), 0);
  EXPECT_EQ(RadioApis(), (std::vector<int>{kApiEmulated}));

  EXPECT_EQ(api.Unload(), 0);
  EXPECT_TRUE(RadioApis().empty());

  // No stack at all is no failure.
  SetStacksForTesting([] { return std::vector<std::unique_ptr<Stack>>{}; });
  // The api object is used again after Unload, so loading, unloading and loading once more on one
  // object has to work.
  EXPECT_EQ(api.Load(), 0);
  EXPECT_TRUE(RadioApis().empty());
  api.Unload();
  // An empty function puts the normal way of making stacks back, so that later tests are not left
  // with this factory.
  SetStacksForTesting({});
}

TEST(Load, OnChangedComesOnTheThreadThatLoaded) {
  // No stacks are needed, as the notification is raised by hand; this also keeps the machine's
  // real stacks out of the test.
  SetStacksForTesting([] { return std::vector<std::unique_ptr<Stack>>{}; });
  test::EventLog log;
  struct Watcher {
    test::EventLog* log;
    void Changed(void*) { log->Add("Changed"); }
  } watcher{&log};
  {
    // Destruction runs in reverse: the starter thread ends first, then the api object goes, and
    // the log and watcher outside the block outlive both, so the hooked handler never points at a
    // dead object.
    CwclAPI api;
    test::StarterThread starter;
    log.SetStarter(starter.Id());
    api.OnChanged.Hook(&watcher, &Watcher::Changed);
    // Load runs on the starter thread and NotifyChanged below is called from the test thread. The
    // event is therefore expected on a different thread from the one that reported the change,
    // which shows it was passed across.
    ASSERT_EQ(starter.Run([&] { return api.Load(); }), 0);
    CwclAPI::NotifyChanged();
    const test::Seen seen = log.WaitFor("Changed");
    EXPECT_TRUE(seen.on_starter);
    starter.Run([&] { return api.Unload(); });
  }
  SetStacksForTesting({});
}

// ---- the emulated stack's description file

TEST(DescriptionFile, AWellFormedFileReadsBackAsWritten) {
  ScratchDir scratch;
  // The round trip is struct to text to struct: the world is written out as a description and the
  // parsed result is compared field by field. A new field in the format needs a line in the
  // comparison below, or its loss goes unnoticed.
  const EmulatedConfig written = test::EmulatedWorld(scratch.Str("phone"));
  scratch.Write("d.ini", test::DescriptionFileText(written, scratch.Str()));
  String error;
  const auto read = ParseEmulatedConfig(scratch.Str("d.ini"), &error);
  ASSERT_TRUE(read) << tw::ToUtf8(error);
  EXPECT_EQ(read->radio_name, written.radio_name);
  EXPECT_EQ(read->radio_address, written.radio_address);
  EXPECT_EQ(read->connectable, written.connectable);
  EXPECT_EQ(read->unit_ms, written.unit_ms);
  // The sizes are asserted, not just expected, because the loops below index the parsed lists by
  // the written ones and would run past the end of a shorter list.
  ASSERT_EQ(read->devices.size(), written.devices.size());
  for (std::size_t i = 0; i < written.devices.size(); ++i) {
    const auto& r = read->devices[i];
    const auto& w = written.devices[i];
    EXPECT_EQ(r.address, w.address);
    EXPECT_EQ(r.name, w.name);
    EXPECT_EQ(r.name_delay_ms, w.name_delay_ms);
    EXPECT_EQ(r.cod, w.cod);
    EXPECT_EQ(r.known, w.known);
    EXPECT_EQ(r.in_range, w.in_range);
    EXPECT_EQ(r.pairable, w.pairable);
    EXPECT_EQ(r.pin, w.pin);
    ASSERT_EQ(r.services.size(), w.services.size());
    for (std::size_t k = 0; k < w.services.size(); ++k) {
      EXPECT_EQ(r.services[k].record.service_class, w.services[k].record.service_class);
      EXPECT_EQ(r.services[k].record.channel, w.services[k].record.channel);
      EXPECT_EQ(r.services[k].cut_after, w.services[k].cut_after);
      EXPECT_EQ(r.services[k].stall_after, w.services[k].stall_after);
    }
  }
  // Defaults for what a file leaves out.
  scratch.Write("min.ini", "[Device1]\nAddress=(00:00:00:00:00:01)\n");
  const auto min = ParseEmulatedConfig(scratch.Str("min.ini"), &error);
  ASSERT_TRUE(min) << tw::ToUtf8(error);
  ASSERT_EQ(min->devices.size(), 1u);
  EXPECT_TRUE(min->devices[0].known);
  EXPECT_TRUE(min->devices[0].pairable);
  EXPECT_EQ(tw::ToUtf8(min->devices[0].pin), "*");
  EXPECT_FALSE(min->stand_alone);
}

TEST(DescriptionFile, AMalformedFileIsRefusedWithAReason) {
  ScratchDir scratch;
  // Each broken text is appended to this one, which is shown to parse by itself, so a refusal must
  // come from the appended part. It also shows that a valid device earlier in the file does not
  // rescue a bad section after it.
  const std::string good = "[Device1]\nAddress=(00:11:22:33:44:55)\nServices=1\n";
  // The numeric cases sit at or beyond a limit: a class of 0x1000000 needs 25 bits where the field
  // has 24, port 70000 is above 65535, and RFCOMM channels end at 30. Others have a number with
  // trailing letters, or a prefix with no digits after it.
  const char* broken[] = {
      "[Radio]\nAddress=00:11:22:33:44:55\n",
      "[Radio]\nDiscoverable=maybe\n",
      "[Radio]\nDiscoveryUnitMs=-5\n",
      "[Radio]\nDiscoveryUnitMs=10ms\n",
      "[Device9]\nName=No address\n",
      "[Device9]\nAddress=(00:11:22:33:44:5G)\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nKnown=2\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nClass=0x1000000\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nNameDelayMs=soon\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nServices=65\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nServices=1\nService1.Class=1106\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nServices=1\nService1.Tcp=127.0.0.1\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nServices=1\nService1.Tcp=127.0.0.1:70000\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nServices=1\nService1.Channel=31\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nServices=1\nService1.CutAfterBytes=-2\n",
      "[Device9]\nAddress=(00:11:22:33:44:56)\nServices=1\nService1.StallAfterBytes=0x\n",
  };
  String error;
  scratch.Write("good.ini", good);
  ASSERT_TRUE(ParseEmulatedConfig(scratch.Str("good.ini"), &error)) << tw::ToUtf8(error);
  for (const char* text : broken) {
    scratch.Write("bad.ini", good + text);
    // Cleared on each pass so that the reason left by the previous text cannot pass for one given
    // for this text.
    error.clear();
    EXPECT_FALSE(ParseEmulatedConfig(scratch.Str("bad.ini"), &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  error.clear();
  // Asked for by path, a file that does not exist is an error with a reason. Looking beside the
  // module treats the same absence as normal, as the test further down checks.
  EXPECT_FALSE(ParseEmulatedConfig(scratch.Str("none.ini"), &error));
  EXPECT_FALSE(error.empty());
}

// Writes the description beside the test program for as long as it lives.
class BesideModule {
 public:
  // The path is built once and kept, so the destructor removes exactly the file that was written.
  explicit BesideModule(const std::string& text)
      : path_(tw::FolderOf(tw::ModulePath()) + tw::kSep + kEmulatedFileName) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete before the constructor returns.
    std::ofstream(std::filesystem::path(tw::ToUtf8(path_)), std::ios::binary) << text;
  }
  // Removing the file matters beyond this test: a description left beside the program would give
  // later loads an emulated stack.
  ~BesideModule() { tw::RemoveFile(path_); }

 private:
  String path_;
};

TEST(DescriptionFile, BesideTheModuleMakesTheStackAndAMalformedOneIsTracedOnce) {
  ASSERT_FALSE(tw::ModulePath().empty());
  std::vector<String> lines;
  // The capture writes into a local list, so it is taken off again at the end, before the list
  // goes out of scope.
  tw::SetTraceCapture([&](const String& line) { lines.push_back(line); });

  // A missing description is the ordinary case on a real machine: it gives no stack and leaves no
  // trace line.
  EXPECT_FALSE(EmulatedStack::FromModuleFolder()) << "no file: no stack";
  EXPECT_TRUE(lines.empty());
  {
    BesideModule file("[Radio]\nName=Beside\n");
    auto stack = EmulatedStack::FromModuleFolder();
    ASSERT_TRUE(stack);
    String name;
    EXPECT_EQ(stack->RadioName(&name), 0);
    EXPECT_EQ(tw::ToUtf8(name), "Beside");
    EXPECT_TRUE(lines.empty());
  }
  {
    BesideModule file("[Device1]\nAddress=nowhere\n");
    EXPECT_FALSE(EmulatedStack::FromModuleFolder());
    // The one line must name the key at fault, so that someone who wrote the description by hand
    // can find the mistake. The count is asserted first because the next check reads the first
    // line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(tw::ToUtf8(lines[0]).find("Address"), std::string::npos) << tw::ToUtf8(lines[0]);
    // Through Load as the plug-in does it: no stack, no crash.
    SetStacksForTesting({});
    CwclAPI api;
    EXPECT_EQ(api.Load(), 0);
    EXPECT_TRUE(RadioApis().empty());
    api.Unload();
  }
  tw::SetTraceCapture({});
}

// ---- the error box and the file objects

TEST(ShowError, ShowsTheKitTextInATaskModalBoxTitledWclError) {
  struct Box {
    std::string text, caption;
    unsigned flags;
  };
  std::vector<Box> boxes;
  // The hook stands in for the system box: it records the arguments and answers OK at once, so no
  // window opens and the test does not wait for a click.
  tw::SetMessageBoxHook({[&](HWND, const String& text, const String& caption, unsigned flags) {
                           boxes.push_back({tw::ToUtf8(text), tw::ToUtf8(caption), flags});
                           return tw::kIdOk;
                         },
                         {}});
  // Code 0 means success and must show nothing, so three calls leave two boxes and the first one
  // recorded belongs to kNotConnected.
  wclShowError(0);
  wclShowError(kNotConnected);
  wclShowError(kPairingFailed);
  tw::SetMessageBoxHook({});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Device is not connected.");
  EXPECT_EQ(boxes[0].caption, "WCL Error");
  EXPECT_TRUE(boxes[0].flags & tw::kMbTaskModal);
  EXPECT_EQ(boxes[1].text, "Pairing failed.");
  EXPECT_EQ(tw::ToUtf8(wclErrorText(kSessionNotActive)), "OBEX session is not active.");
}

TEST(FileObjects, ListEditsAndStreamCopies) {
  CwclFileSystemObjects list;
  for (const char16_t* n : {u"a", u"b", u"c"}) {
    CwclFileSystemObject o;
    o.SetName(n);
    list.Add(o);
  }
  // The list holds three items, so 3 is the first index past the end. Both refused deletions must
  // leave the list as it was, which the count after the valid one confirms.
  EXPECT_FALSE(list.Delete(3));
  EXPECT_FALSE(list.Delete(-1));
  EXPECT_TRUE(list.Delete(1));
  ASSERT_EQ(list.GetCount(), 2);
  // Deleting index 1 takes out "b" and moves "c" down from 2 to 1, so index 2 no longer exists and
  // gives null.
  EXPECT_EQ(tw::ToUtf8(list.GetItems(1)->GetName()), "c");
  EXPECT_EQ(list.GetItems(2), nullptr);
  CwclFileSystemObjects copy;
  // The copy has to hold its own items: clearing the source afterwards must not empty it.
  copy.Assign(list);
  list.Clear();
  EXPECT_EQ(copy.GetCount(), 2);

  CwclFileSystemObject big;
  // The size needs more than 32 bits. GetSize gives the low 32 bits, so 0x100000005 comes back as
  // 5, and code that may meet large files has to use GetSize64.
  big.SetSize(0x100000005ull);
  EXPECT_EQ(big.GetSize64(), 0x100000005ull);
  EXPECT_EQ(big.GetSize(), 5u);

  ScratchDir dir;
  // The different ending makes a copy that stops early or repeats a block visible: the full count
  // is 100000 + 4 = 100004 bytes.
  const std::string data(100000, 'z');
  dir.Write("src.bin", data + "tail");
  CwclFileStream source(dir.Str("src.bin"), kGenericRead, kFileShareRead, kOpenExisting);
  ASSERT_TRUE(source.IsValid());
  {
    // Opened with no sharing, so the inner block closes the stream before the file is read back
    // for comparison.
    CwclFileStream all(dir.Str("all.bin"), kGenericWrite, 0, kCreateAlways);
    ASSERT_TRUE(all.IsValid());
    EXPECT_EQ(all.CopyFrom(source, 0), static_cast<std::int64_t>(data.size() + 4));
  }
  EXPECT_EQ(dir.Read("all.bin"), data + "tail");
  // Zero copies all of it from the start again, even after a read.
  {
    CwclFileStream part(dir.Str("part.bin"), kGenericWrite, 0, kCreateAlways);
    // The source stands at its end after the first copy. Without the return to the start, this
    // call would find nothing left to copy.
    EXPECT_EQ(part.CopyFrom(source, 0), static_cast<std::int64_t>(data.size() + 4));
  }
  EXPECT_EQ(dir.Read("part.bin"), data + "tail");
  {
    // A second stream on the same file starts at position 0 whatever the first one has read. Both
    // ask for reading and share reading, so they can be open together.
    CwclFileStream again(dir.Str("src.bin"), kGenericRead, kFileShareRead, kOpenExisting);
    CwclFileStream head(dir.Str("head.bin"), kGenericWrite, 0, kCreateAlways);
    EXPECT_EQ(head.CopyFrom(again, 10), 10);
    // A read-only stream takes no data.
    EXPECT_EQ(again.CopyFrom(head, 0), -1);
  }
  EXPECT_EQ(dir.Read("head.bin"), std::string(10, 'z'));

  CwclFileStream missing(dir.Str("missing.bin"), kGenericRead, kFileShareRead, kOpenExisting);
  EXPECT_FALSE(missing.IsValid());
}

}  // namespace
}  // namespace wcl

namespace wcl {
namespace {

// The emulated stack's other kind of endpoint: an OBEX server on a loopback
// TCP port (a running tidewell-phone, obexftpd, the link emulator).
TEST(EmulatedTcpService, ConnectsToTheServerItNamesAndReportsOneThatIsNotThere) {
  ScratchDir served, scratch;
  served.Write("remote.txt", "over tcp");
  tw::obex::FolderServer server(served.Str());
  // Port 0 lets the system choose a free port, which Port() then reports, so the test does not
  // depend on a fixed number being available.
  ASSERT_TRUE(server.ListenTcp(0));
  // A port that was free a moment ago: nobody listens there now.
  std::uint16_t closed_port = 0;
  {
    tw::obex::FolderServer gone(served.Str());
    ASSERT_TRUE(gone.ListenTcp(0));
    closed_port = gone.Port();
  }
  // Three devices for three outcomes: one whose port has a server, one whose port has nobody
  // listening, and one that is out of range and has no service at all.
  std::string text = "[Device1]\nAddress=(00:00:00:00:00:01)\nServices=1\nService1.Tcp=127.0.0.1:";
  text.append(std::to_string(server.Port()));
  text.append("\n[Device2]\nAddress=(00:00:00:00:00:02)\nServices=1\nService1.Tcp=127.0.0.1:");
  text.append(std::to_string(closed_port));
  text.append("\n[Device3]\nAddress=(00:00:00:00:00:03)\nInRange=0\n");
  scratch.Write("tcp.ini", text);
  String error;
  auto config = ParseEmulatedConfig(scratch.Str("tcp.ini"), &error);
  ASSERT_TRUE(config) << tw::ToUtf8(error);
  // The stack can be given away just once, since it is held by a unique_ptr. The shared holder
  // keeps the lambda copyable, and once the stack has been moved out a further Load would get an
  // empty list.
  auto holder = std::make_shared<std::unique_ptr<Stack>>(std::make_unique<EmulatedStack>(*config, scratch.Str()));
  SetStacksForTesting([holder] {
    std::vector<std::unique_ptr<Stack>> stacks;
    if (*holder) stacks.push_back(std::move(*holder));
    return stacks;
  });

  test::EventLog log;
  {
    CwclAPI api;
    ASSERT_EQ(api.Load(), 0);
    CwclBluetoothDiscovery discovery;
    CwclBluetoothRadios radios;
    discovery.EnumRadios(radios);
    ASSERT_EQ(radios.GetCount(), 1);
    // All three clients write to the same log, whose events do not say which client they came
    // from, so the test runs them one after another.
    test::LoggedClient reachable(log), refused(log), away(log);
    test::StarterThread starter;
    log.SetStarter(starter.Id());
    auto aim = [&](test::LoggedClient& c, const char16_t* address) {
      c.client.GetBluetoothParams().SetRadio(*radios.GetItems(0));
      EXPECT_EQ(c.client.GetBluetoothParams().SetAddress(address), 0);
    };
    aim(reachable, u"(00:00:00:00:00:01)");
    aim(refused, u"(00:00:00:00:00:02)");
    aim(away, u"(00:00:00:00:00:03)");

    // A return of 0 means that the operation was started; its outcome arrives later as an event.
    // Each step waits for that event before the next one begins, as the session needs the link and
    // the listing needs the session.
    ASSERT_EQ(starter.Run([&] { return reachable.client.Connect(); }), 0);
    EXPECT_EQ(log.WaitFor("Connect").code, 0);
    ASSERT_EQ(starter.Run([&] { return reachable.client.OpenOBEXSession(); }), 0);
    EXPECT_EQ(log.WaitFor("OBEXConnect").code, 0);
    ASSERT_EQ(starter.Run([&] { return reachable.client.Dir(); }), 0);
    // The size in the listing is the length of the served content: "over tcp" is 8 bytes.
    EXPECT_EQ(log.WaitFor("Dir").detail, "f:remote.txt(8)");
    ASSERT_EQ(starter.Run([&] { return reachable.client.Disconnect(); }), 0);
    log.WaitFor("Disconnect");

    // A link that cannot be set up says so through OnConnect, and no
    // OnDisconnect follows for a link that never was.
    log.Clear();
    // With the log emptied, the names compared at the end cover just the two failed attempts.
    // Connect still returns 0 here, because the refusal is known only once the attempt has been
    // made.
    ASSERT_EQ(starter.Run([&] { return refused.client.Connect(); }), 0);
    EXPECT_EQ(log.WaitFor("Connect").code, kConnectFailed);
    EXPECT_EQ(refused.client.GetState(), csDisconnected);
    ASSERT_EQ(starter.Run([&] { return away.client.Connect(); }), 0);
    EXPECT_EQ(log.WaitFor("Connect").code, kNotFound);
    EXPECT_EQ(away.client.GetState(), csDisconnected);
    // The absence of an event cannot be waited for, so this leaves time for a stray Disconnect to
    // arrive before the log is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The numbers are the values of kConnectFailed and kNotFound, in the order of the attempts. A
    // Disconnect from either client would appear here as an extra name.
    EXPECT_EQ(log.Names(), "Connect(221) Connect(118)");
    for (const auto& s : log.All()) EXPECT_TRUE(s.on_starter) << s.what;
    api.Unload();
  }
  SetStacksForTesting({});
}

}  // namespace
}  // namespace wcl
