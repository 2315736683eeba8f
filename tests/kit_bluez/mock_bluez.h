// Drives python3-dbusmock's BlueZ (started by mock_bluez.sh on the private
// bus that stands in for the system bus) from a test: adapters, devices and
// their properties, a Pair that asks our agent for the PIN, and an inquiry
// played while the stack discovers. The mock does none of the last two on
// its own; the test scripts them here, never in the stack.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "kit/wcl_types.h"

namespace wcl::bluez::test {

inline constexpr char kAdapterName[] = "hci0";
inline constexpr char kAdapterPath[] = "/org/bluez/hci0";
inline constexpr char kAdapterAlias[] = "tidewell-box";
inline constexpr BtAddress kAdapterAddress = 0x000102030405ull;  // the template's for hci0

// One connection to the mock. Each call fails the test (and answers false)
// when the mock refuses it; none waits longer than a few seconds.
class MockBluez {
 public:
  MockBluez();

  // The template's bare state: no adapter, no device, no agent.
  bool Reset();
  bool AddAdapter(const std::string& name = kAdapterName, const std::string& alias = kAdapterAlias);
  bool RemoveAdapter(const std::string& name = kAdapterName);
  // A device of hci0 with its name and class; without signal strength, as
  // the daemon keeps a device it knows from before. An empty name: none yet.
  std::string AddDevice(BtAddress address, const std::string& name, std::uint32_t cls);
  // Sets a Device1 (or Adapter1) property, given as a Python dbus value such
  // as "dbus.Int16(-40)", adding it when absent, and signals the change.
  bool SetProperty(const std::string& path, const std::string& property, const std::string& python_value);
  bool DropProperty(const std::string& path, const std::string& property);
  // What a device's pairing asks the agent.
  enum class Ask { kPinCode, kPasskey, kConfirmation, kAuthorization };
  // Device1.Pair asks the caller's registered agent `ask` (a confirmation
  // shows the passkey 123456) and bonds only when the agent's answer is
  // `expected` (PIN or passkey) or, for the others, when the agent accepts;
  // otherwise org.bluez.Error.AuthenticationFailed, or
  // AuthenticationRejected when the agent refused.
  bool ScriptPairing(const std::string& device_path, Ask ask, const std::string& expected = {});
  // As a legacy device pairs: with the PIN.
  bool ScriptPinPairing(const std::string& device_path, const std::string& pin) {
    return ScriptPairing(device_path, Ask::kPinCode, pin);
  }
  // The object manager's GetManagedObjects answers (with nothing) only
  // after `ms`, as a daemon that is stuck.
  bool StallObjects(int ms);
  // The arguments of every call of `method` on the object at `path`, oldest first.
  std::vector<std::vector<sdbus::Variant>> Calls(const std::string& path, const std::string& method);
  bool Discovering();
  // The object at `path` is there (no failure when it is not).
  bool Exists(const std::string& path);

 private:
  bool Python(const std::string& path, const std::string& code);
  template <typename Fn>
  bool Call(const std::string& what, Fn&& fn);

  std::unique_ptr<sdbus::IConnection> bus_;
};

// The object path the daemon gives a device of hci0.
std::string DeviceOf(BtAddress address);

// Plays an inquiry: `started` runs when the adapter begins to discover,
// `stopped` when it ends, both on a thread of the watch with a connection
// of their own. Polls the adapter's Discovering every 10 ms.
class InquiryWatch {
 public:
  InquiryWatch(std::function<void(MockBluez&)> started, std::function<void(MockBluez&)> stopped);
  ~InquiryWatch();
  InquiryWatch(const InquiryWatch&) = delete;
  InquiryWatch& operator=(const InquiryWatch&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace wcl::bluez::test
