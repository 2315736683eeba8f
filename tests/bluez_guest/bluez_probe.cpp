// tidewell-bluez-probe: the radio side of the BlueZ stack from the command
// line, for the guest test. It loads tidewell-bluez.so from the folder given
// (the packaged plug-in's folder) through the kit's loader and prints one
// line per answer, so a shell script can drive discovery, pairing and SDP
// against the real daemon:
//
//   tidewell-bluez-probe FOLDER radio
//   tidewell-bluez-probe FOLDER discover UNITS | quick
//   tidewell-bluez-probe FOLDER device|pair|paired|unpair|services ADDRESS [PIN]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/stacks/bluez_loader.h"
#include "kit/wcl_errors.h"
#include "kit/wcl_types.h"
#include "platform/text.h"

namespace {

std::string U8(const tw::String& s) { return tw::ToUtf8(s); }

// Seconds since `start`, on the steady clock so that a change of the system time cannot distort
// them.
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Usage() {
  std::fprintf(stderr,
               "usage: tidewell-bluez-probe FOLDER radio | discover UNITS | quick |\n"
               "       device ADDRESS | pair ADDRESS [PIN] | paired ADDRESS | unpair ADDRESS | services ADDRESS\n");
  return 2;
}

}  // namespace

// The exit code tells only how far the probe got: 2 for bad usage, 3 when the stack does not load,
// 4 without a radio, 0 once a command has run. A command that fails still exits with 0, so a
// script has to read the number on the "result" line. Loading and the radio check come before the
// command is looked at, so a misspelt command on a machine without a radio ends with 4.
int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  auto stack = wcl::bluez::LoadStack(tw::FromUtf8(argv[1]));
  if (!stack) {
    std::printf("load failed\n");
    return 3;
  }
  if (!stack->HasRadio()) {
    std::printf("radio none\n");
    return 4;
  }
  const std::string what = argv[2];
  const auto start = std::chrono::steady_clock::now();
  wcl::BtAddress device = 0;
  // For "discover" the third argument is a count of units, so it must not be parsed as an address.
  // For every other command a third argument that does not parse ends in the usage text, even
  // where the command makes no use of it.
  if (argc >= 4 && what != "discover") {
    const auto a = wcl::ParseAddress(tw::FromUtf8(std::string("(") + argv[3] + ")"));
    if (!a) return Usage();
    device = *a;
  }
  int r = 0;
  if (what == "radio") {
    tw::String name;
    wcl::BtAddress address = 0;
    r = stack->RadioName(&name);
    // Each step runs only if the one before returned 0, so `r` keeps the first failure for the
    // result line.
    if (r == 0) r = stack->RadioAddress(&address);
    if (r == 0) std::printf("radio %s %s\n", U8(wcl::FormatAddress(address)).c_str(), U8(name).c_str());
  } else if (what == "discover" || what == "quick") {
    const bool quick = what == "quick";
    const int units = quick ? 0 : (argc >= 4 ? std::atoi(argv[3]) : 8);
    std::vector<wcl::BtAddress> found;
    r = stack->Discover(static_cast<std::uint8_t>(units), quick, &found);
    // Devices are listed whatever Discover returned. The codes of the name and class lookups are
    // dropped, so a failed lookup neither hides the device nor changes `r`.
    for (wcl::BtAddress a : found) {
      tw::String name;
      std::uint32_t cod = 0;
      stack->DeviceName(a, &name);
      stack->DeviceClass(a, &cod);
      std::printf("found %s 0x%06X %s\n", U8(wcl::FormatAddress(a)).c_str(), cod, U8(name).c_str());
    }
    // The time is taken after the loop and so includes the name and class lookups, not just the
    // discovery.
    std::printf("%s %zu in %.1f s\n", what.c_str(), found.size(), Since(start));
  } else if (argc < 4) {
    // The commands below need an address; stopping here keeps them from running on the initial
    // address 0.
    return Usage();
  } else if (what == "device") {
    tw::String name;
    std::uint32_t cod = 0;
    r = stack->DeviceName(device, &name);
    if (r == 0) r = stack->DeviceClass(device, &cod);
    if (r == 0) std::printf("device 0x%06X %s\n", cod, U8(name).c_str());
  } else if (what == "pair") {
    // Without a PIN argument, "0000" is used. The line after it is printed for failures too, with
    // the code in it.
    r = stack->Pair(device, tw::FromUtf8(argc >= 5 ? argv[4] : "0000"));
    std::printf("pair %d in %.1f s\n", r, Since(start));
  } else if (what == "paired") {
    bool paired = false;
    r = stack->Paired(device, &paired);
    if (r == 0) std::printf("paired %d\n", paired ? 1 : 0);
  } else if (what == "unpair") {
    r = stack->Unpair(device);
  } else if (what == "services") {
    std::vector<wcl::ServiceRecord> services;
    // Records already in the vector are printed even when the call fails, so a count of 0 alone
    // does not tell an error from a device without services.
    r = stack->Services(device, nullptr, &services);
    for (const auto& s : services)
      std::printf("service %s %u %s\n", U8(s.service_class.ToString()).c_str(), unsigned(s.channel), U8(s.name).c_str());
    std::printf("services %zu in %.1f s\n", services.size(), Since(start));
  } else {
    return Usage();
  }
  // Reached by every command that ran, whether it worked or not; the usage exits return earlier
  // and print no result.
  std::printf("result %d\n", r);
  return 0;
}
