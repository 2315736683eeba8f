// The devices the contract tests expect around the radio of the stack under
// test, and the ways of making an emulated stack that has them: from a
// description built in the test, and from the same description written to
// a file and read back. A real stack (BlueZ, Microsoft) gives its own
// factory, naming the real devices it has; a role it cannot fill stays 0
// and the tests that need it are skipped. Each test program names the
// stacks it runs the contract against with ContractStacks().
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kit/stack.h"
#include "kit/stacks/emulated/emulated_stack.h"
#include "tests/obex/peer.h"

namespace wcl::test {

struct World {
  std::unique_ptr<Stack> stack;
  int api = kApiEmulated;
  String radio_name;
  String radio_address;
  // The folder the phone serves (the test fills it), empty when the phone's
  // files are not the test's to set up.
  String served;

  BtAddress phone = 0;  // known, in range, FTP service, pairs with phone_pin
  String phone_pin;
  String phone_name;
  std::uint32_t phone_cod = 0;
  BtAddress distant = 0;  // in range but not known; its name comes late; does not pair
  String distant_name;
  BtAddress gone = 0;   // known but out of range
  BtAddress cut = 0;    // FTP service whose link drops inside a big answer
  BtAddress stall = 0;  // FTP service that falls silent after the session opens
  BtAddress mute = 0;   // FTP service that never answers

  // The discovery time-out the tests pass, and the least time a fresh
  // discovery of that length takes (0: the stack does not say).
  std::uint8_t discovery_timeout = 5;
  int min_discovery_ms = 0;
  // A quick discovery also lists what a fresh one found before, as a daemon
  // that keeps the devices it heard does.
  bool quick_keeps_found = false;
  // The radio switches connectable; without, it keeps the state it reports
  // and refuses a change with kSwitchNotSupported.
  bool connectable_switch = true;
  // The phone's services and link can be reached (a mock daemon has no SDP).
  bool services = true;
  // Whatever the world needs alive while a test runs (a mock's script).
  std::shared_ptr<void> keep;
};

struct StackCase {
  const char* name;
  // Makes the stack; may write what it needs below `scratch`.
  std::function<World(const tw::obex::test::ScratchDir& scratch)> make;
};

inline void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

// The description of the emulated world; its phone serves `folder`.
EmulatedConfig EmulatedWorld(const String& folder);
// A description file with the same content, services' folders given
// relative to the file's own folder when they lie below it.
std::string DescriptionFileText(const EmulatedConfig& config, const String& base);

World EmulatedFromConfig(const tw::obex::test::ScratchDir& scratch);
World EmulatedFromFile(const tw::obex::test::ScratchDir& scratch);

// The stacks this test program runs the contract against.
std::vector<StackCase> ContractStacks();

}  // namespace wcl::test
