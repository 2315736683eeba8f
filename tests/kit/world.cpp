/*
 * Builds one fixed set of emulated Bluetooth devices and hands it to the contract tests as a
 * World, by two routes. Both start from the same EmulatedConfig, whose phone serves a folder made
 * in the scratch directory. One route gives the config straight to the stack; the other writes it
 * out as text, parses that file and builds the stack from what was read, so the file format is
 * tested along the way. Describe then fills in the roles by position in the device list, so that
 * order ties the functions together.
 */
#include "tests/kit/world.h"

#include "platform/files.h"

#include <gtest/gtest.h>

namespace wcl::test {

namespace {

// The CONNECT answer of our server: a device that stalls after it has
// opened the session and answers nothing more.
constexpr std::int64_t kConnectAnswerBytes = 31;

// The record's channel keeps its default here. Callers that need a faulty link change the service
// after adding it to the device.
EmulatedService FolderService(const String& folder) {
  EmulatedService s;
  s.record.name = u"OBEX File Transfer";
  s.record.comment = u"Files on the phone";
  s.record.service_class = kObexFileTransferClass;
  s.folder = folder;
  return s;
}

EmulatedDevice Device(BtAddress a, const char16_t* name, std::uint32_t cod) {
  EmulatedDevice d;
  d.address = a;
  d.name = name;
  d.cod = cod;
  return d;
}

// Takes over the stack and copies the expected values from `c`, which must be the config the stack
// was built from. Roles are read by index without a check, so `c` needs at least six devices in
// the order EmulatedWorld lists them.
World Describe(std::unique_ptr<Stack> stack, const EmulatedConfig& c, const String& served) {
  World w;
  w.stack = std::move(stack);
  w.radio_name = c.radio_name;
  w.radio_address = FormatAddress(c.radio_address);
  w.served = served;
  const auto& d = c.devices;
  w.phone = d[0].address;
  w.phone_pin = d[0].pin;
  w.phone_name = d[0].name;
  w.phone_cod = d[0].cod;
  w.distant = d[1].address;
  w.distant_name = d[1].name;
  w.gone = d[2].address;
  w.cut = d[3].address;
  w.stall = d[4].address;
  w.mute = d[5].address;
  w.discovery_timeout = 5;
  // The 5 is the discovery time-out set above and must change with it: 5 units of 20 ms give 100
  // ms.
  w.min_discovery_ms = 5 * c.unit_ms;
  return w;
}

}  // namespace

EmulatedConfig EmulatedWorld(const String& folder) {
  EmulatedConfig c;
  c.radio_name = u"Contract Radio";
  c.radio_address = 0x001A7DDA7113ull;
  c.discoverable = true;
  c.connectable = false;
  c.unit_ms = 20;

  EmulatedDevice phone = Device(0x001122334455ull, u"Phone", 0x5A020C);  // smartphone
  phone.pin = u"1234";
  // The folder service has to stay first: EmulatedFromFile compares the folder of service 0.
  phone.services.push_back(FolderService(folder));
  EmulatedService serial;
  serial.record.name = u"Serial Port";
  serial.record.comment = u"Modem";
  serial.record.service_class = Uuid::FromShort(0x1101);
  serial.record.channel = 3;
  phone.services.push_back(serial);

  EmulatedDevice distant = Device(0x0A0B0C0D0E0Full, u"Far Tablet", 0x20041C);
  distant.known = false;
  // Longer than the 100 ms Describe gives as the least time of a discovery, so the name can still
  // be missing when the device is found.
  distant.name_delay_ms = 300;
  distant.pairable = false;

  EmulatedDevice gone = Device(0x0000000000E1ull, u"Old Headset", 0x200404);
  gone.in_range = false;

  EmulatedDevice cut = Device(0x000000000C07ull, u"Flaky Phone", 0x5A020C);
  cut.services.push_back(FolderService(folder));
  // Well past the 31 bytes of the CONNECT answer, so the session opens before the link drops.
  cut.services.back().cut_after = 4000;

  EmulatedDevice stall = Device(0x000000057A11ull, u"Stuck Phone", 0x5A020C);
  stall.services.push_back(FolderService(folder));
  stall.services.back().stall_after = kConnectAnswerBytes;

  EmulatedDevice mute = Device(0x00000000BEEFull, u"Mute Phone", 0x5A020C);
  mute.services.push_back(FolderService(folder));
  // Zero is a real limit, silence from the first byte; a negative value means no limit.
  mute.services.back().stall_after = 0;

  // Describe assigns the roles by this order, so a new device belongs at the end.
  c.devices = {phone, distant, gone, cut, stall, mute};
  return c;
}

// Devices and their services are numbered from 1 in the section and key names, and each device
// states its number of services, even 0. A field added to the config needs a line here, or the
// file route loses it.
std::string DescriptionFileText(const EmulatedConfig& c, const String& base) {
  std::string t = "; the contract tests' emulated world\n";
  auto section = [&t](const std::string& name) { t.append("\n[").append(name).append("]\n"); };
  auto line = [&t](const std::string& key, const std::string& value) {
    t.append(key).append("=").append(value).append("\n");
  };
  auto u8 = [](const String& s) { return tw::ToUtf8(s); };
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  section("Radio");
  line("Name", u8(c.radio_name));
  line("Address", u8(FormatAddress(c.radio_address)));
  line("Discoverable", flag(c.discoverable));
  line("Connectable", flag(c.connectable));
  line("StandAlone", flag(c.stand_alone));
  line("DiscoveryUnitMs", std::to_string(c.unit_ms));
  int n = 0;
  for (const auto& d : c.devices) {
    section("Device" + std::to_string(++n));
    line("Address", u8(FormatAddress(d.address)));
    line("Name", u8(d.name));
    line("NameDelayMs", std::to_string(d.name_delay_ms));
    line("Class", u8(tw::Format(u"0x%06X", d.cod)));
    line("Known", flag(d.known));
    line("InRange", flag(d.in_range));
    line("Paired", flag(d.paired));
    line("Pairable", flag(d.pairable));
    line("Pin", u8(d.pin));
    line("Services", std::to_string(d.services.size()));
    int k = 0;
    for (const auto& s : d.services) {
      const std::string key = "Service" + std::to_string(++k) + ".";
      line(key + "Name", u8(s.record.name));
      line(key + "Comment", u8(s.record.comment));
      line(key + "Class", u8(s.record.service_class.ToString()));
      line(key + "Channel", std::to_string(s.record.channel));
      // With base "/tmp/x", the folder "/tmp/x/phone" is written as "phone". The + 1 skips the
      // separator, and the size test requires something after it, so a folder equal to the base is
      // written in full.
      String folder = s.folder;
      if (folder.size() > base.size() + 1 && folder.compare(0, base.size(), base) == 0)
        folder = folder.substr(base.size() + 1);
      if (!folder.empty()) line(key + "Folder", u8(folder));
      // Zero must be written too, since the mute device depends on it; only negative values are
      // left out.
      if (s.cut_after >= 0) line(key + "CutAfterBytes", std::to_string(s.cut_after));
      if (s.stall_after >= 0) line(key + "StallAfterBytes", std::to_string(s.stall_after));
    }
  }
  return t;
}

World EmulatedFromConfig(const tw::obex::test::ScratchDir& scratch) {
  const String served = scratch.Str("phone");
  tw::MakeFolder(served);
  EmulatedConfig c = EmulatedWorld(served);
  auto stack = std::make_unique<EmulatedStack>(c, scratch.Str());
  return Describe(std::move(stack), c, served);
}

World EmulatedFromFile(const tw::obex::test::ScratchDir& scratch) {
  const String served = scratch.Str("phone");
  tw::MakeFolder(served);
  const EmulatedConfig written = EmulatedWorld(served);
  // The file lies directly in the folder passed as base, because relative folders are resolved
  // against the file's own place.
  scratch.Write("Tidewell.emulated.ini", DescriptionFileText(written, scratch.Str()));
  String error;
  auto read = ParseEmulatedConfig(scratch.Str("Tidewell.emulated.ini"), &error);
  EXPECT_TRUE(read) << tw::ToUtf8(error);
  // EXPECT_TRUE records the failure but does not stop, so this return keeps the empty result from
  // being dereferenced. The World returned then has a null stack.
  if (!read) return World{};
  // The relative folders came back as the very folder written.
  EXPECT_EQ(tw::ToUtf8(read->devices.at(0).services.at(0).folder), tw::ToUtf8(served));
  auto stack = std::make_unique<EmulatedStack>(*read, scratch.Str());
  return Describe(std::move(stack), *read, served);
}

std::vector<StackCase> ContractStacks() {
  return {StackCase{"FromConfig", EmulatedFromConfig}, StackCase{"FromDescriptionFile", EmulatedFromFile}};
}

}  // namespace wcl::test
