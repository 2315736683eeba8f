// The narrow views of the BlueZ daemon and of SDP that the BlueZ stack works
// through: adapters, devices, pairing with our agent, and service records.
// The daemon's implementation speaks D-Bus (dbus_clients.cpp); tests put
// fakes in their place. Every call returns a kit result code and none
// throws; each is bounded in time by the implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/sdp_record.h"
#include "kit/wcl_types.h"

namespace wcl::bluez {

// How long one D-Bus call to the daemon may take before it counts as lost.
inline constexpr int kCallTimeoutMs = 3000;

struct AdapterState {
  std::string path;  // e.g. /org/bluez/hci0
  BtAddress address = 0;
  std::string name;   // the Alias the user sees (the Name when it has none)
  bool powered = false;
  bool discoverable = false;
  std::optional<bool> connectable;  // the daemon has this property from 5.79 on
};

struct DeviceState {
  std::string path;
  std::string adapter;  // the adapter's object path
  BtAddress address = 0;
  std::optional<std::string> name;  // Name: absent until the remote name is resolved
  std::uint32_t cls = 0;
  bool paired = false;
  bool seen = false;  // RSSI present: heard in the running inquiry
};

// org.bluez.Adapter1 and the object manager's adapters.
class AdapterClient {
 public:
  virtual ~AdapterClient() = default;
  virtual int Adapters(std::vector<AdapterState>* out) = 0;
  // Sets a boolean Adapter1 property (Discoverable, Connectable, Powered).
  virtual int SetProperty(const std::string& adapter, const std::string& property, bool value) = 0;
  virtual int SetDiscoveryFilterBredr(const std::string& adapter) = 0;
  virtual int StartDiscovery(const std::string& adapter) = 0;
  virtual int StopDiscovery(const std::string& adapter) = 0;
  virtual int RemoveDevice(const std::string& adapter, const std::string& device) = 0;
  // `changed` runs (on a client thread, never inside a call of ours) when an
  // adapter appears or disappears, or the daemon comes or goes.
  virtual void WatchAdapters(std::function<void()> changed) = 0;
  // Ends the watch; `changed` is not running and will not run once it returns.
  virtual void StopWatching() = 0;
};

// org.bluez.Device1 objects.
class DeviceClient {
 public:
  virtual ~DeviceClient() = default;
  virtual int Devices(std::vector<DeviceState>* out) = 0;
  // One device by its object path; kNotFound when the daemon has none there.
  virtual int Device(const std::string& path, DeviceState* out) = 0;
};

// What the daemon asks our org.bluez.Agent1 while a pairing runs. An empty
// answer rejects the request.
class Agent {
 public:
  virtual ~Agent() = default;
  virtual std::optional<std::string> RequestPinCode(const std::string& device) = 0;
  virtual std::optional<std::uint32_t> RequestPasskey(const std::string& device) = 0;
  // Secure Simple Pairing: numeric comparison, and "just works" authorization.
  virtual bool RequestConfirmation(const std::string& device, std::uint32_t passkey) = 0;
  virtual bool RequestAuthorization(const std::string& device) = 0;
};

// Pairing through Device1.Pair with `agent` registered (RegisterAgent, not
// as the default agent) for as long as the pairing runs, then unregistered.
class AgentClient {
 public:
  virtual ~AgentClient() = default;
  virtual int PairWithAgent(const std::string& device, Agent& agent, int timeout_ms) = 0;
};

// One service record as SDP gives it, by the kit's one decoder.
using SdpRecord = sdp::Record;

class SdpClient {
 public:
  virtual ~SdpClient() = default;
  // Every public-browse record of the remote device, asked from the
  // adapter of address `local`.
  virtual int Records(BtAddress local, BtAddress device, std::vector<SdpRecord>* out) = 0;
};

}  // namespace wcl::bluez
