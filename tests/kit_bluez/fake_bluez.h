// A BlueZ daemon in memory for the stack's tests: adapters, devices with
// their pairing behaviour, an inquiry that finds devices, SDP records.
#pragma once

#include <map>
#include <mutex>
#include <thread>

#include "kit/stacks/bluez/bluez_stack.h"
#include "kit/wcl_errors.h"

namespace wcl::bluez::testing {

struct FakeDevice {
  DeviceState state;
  bool in_range = false;     // heard by an inquiry
  std::string pin;           // legacy PIN pairing when set
  bool ssp = false;          // numeric comparison otherwise
  std::vector<SdpRecord> records;
};

class FakeBluez final : public AdapterClient, public DeviceClient, public AgentClient, public SdpClient {
 public:
  std::mutex lock;
  int fail = kOk;  // every call answers this when set (no bus, no daemon)
  std::vector<AdapterState> adapters;
  std::map<std::string, FakeDevice> devices;
  std::vector<std::string> calls;
  bool discovering = false;
  std::function<void()> changed;
  std::string last_agent_answer;
  BtAddress sdp_local = 0;  // the local address of the last SDP query
  // Devices the daemon forgot (RemoveDevice); an inquiry brings back the
  // ones in range, unpaired, as the daemon does.
  std::map<std::string, FakeDevice> forgotten;

  static AdapterState Hci0() {
    AdapterState a;
    a.path = "/org/bluez/hci0";
    a.address = 0x001122334455ull;
    a.name = "tidewell-box";
    a.powered = true;
    return a;
  }
  FakeDevice& Add(BtAddress address, const std::string& adapter = "/org/bluez/hci0") {
    FakeDevice d;
    d.state.path = DevicePath(adapter, address);
    d.state.adapter = adapter;
    d.state.address = address;
    return devices[d.state.path] = d;
  }
  Clients MakeClients(std::shared_ptr<FakeBluez> self) {
    Clients c;
    c.adapters = self;
    c.devices = self;
    c.agent = self;
    c.sdp = self;
    c.unit_ms = 20;
    c.pair_timeout_ms = 1000;
    c.relink_wait_ms = 50;
    return c;
  }
  // Raises the adapters' change as the daemon's signal would, from another thread.
  void RemoveAdapter(const std::string& path) {
    {
      std::lock_guard<std::mutex> g(lock);
      std::erase_if(adapters, [&](const AdapterState& a) { return a.path == path; });
    }
    std::function<void()> cb;
    {
      std::lock_guard<std::mutex> g(lock);
      cb = changed;
    }
    if (cb) std::thread(cb).join();
  }

  int Adapters(std::vector<AdapterState>* out) override {
    std::lock_guard<std::mutex> g(lock);
    if (fail) return fail;
    *out = adapters;
    return kOk;
  }
  int SetProperty(const std::string& adapter, const std::string& property, bool value) override {
    std::lock_guard<std::mutex> g(lock);
    if (fail) return fail;
    calls.push_back("Set " + property);
    for (auto& a : adapters)
      if (a.path == adapter) {
        if (property == "Discoverable") a.discoverable = value;
        else if (property == "Connectable" && a.connectable) a.connectable = value;
        else return kSwitchNotSupported;
        return kOk;
      }
    return kNotFound;
  }
  int SetDiscoveryFilterBredr(const std::string&) override { return Note("SetDiscoveryFilter bredr"); }
  int StartDiscovery(const std::string&) override {
    std::lock_guard<std::mutex> g(lock);
    if (fail) return fail;
    calls.push_back("StartDiscovery");
    discovering = true;
    for (auto it = forgotten.begin(); it != forgotten.end();) {
      if (it->second.in_range) {
        it->second.state.paired = false;
        devices[it->first] = it->second;
        it = forgotten.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [p, d] : devices)
      if (d.in_range) d.state.seen = true;
    return kOk;
  }
  int StopDiscovery(const std::string&) override {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back("StopDiscovery");
    discovering = false;
    for (auto& [p, d] : devices) d.state.seen = false;
    return kOk;
  }
  int RemoveDevice(const std::string&, const std::string& device) override {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back("RemoveDevice " + device);
    auto it = devices.find(device);
    if (it == devices.end()) return kNotFound;
    forgotten[device] = it->second;
    devices.erase(it);
    return kOk;
  }
  void WatchAdapters(std::function<void()> f) override {
    std::lock_guard<std::mutex> g(lock);
    changed = std::move(f);
  }
  void StopWatching() override {
    std::lock_guard<std::mutex> g(lock);
    changed = nullptr;
  }

  int Devices(std::vector<DeviceState>* out) override {
    std::lock_guard<std::mutex> g(lock);
    if (fail) return fail;
    for (auto& [p, d] : devices) out->push_back(d.state);
    return kOk;
  }
  int Device(const std::string& path, DeviceState* out) override {
    std::lock_guard<std::mutex> g(lock);
    if (fail) return fail;
    auto it = devices.find(path);
    if (it == devices.end()) return kNotFound;
    *out = it->second.state;
    return kOk;
  }

  // Pairs as the daemon would: a legacy device has the agent asked for the
  // PIN, an SSP device for a confirmation of its number.
  int PairWithAgent(const std::string& device, Agent& agent, int) override {
    FakeDevice* d;
    {
      std::lock_guard<std::mutex> g(lock);
      if (fail) return fail;
      calls.push_back("Pair");
      auto it = devices.find(device);
      if (it == devices.end()) return kNotFound;
      d = &it->second;
    }
    bool ok = false;
    if (d->ssp) {
      ok = agent.RequestConfirmation(device, 123456);
      last_agent_answer = ok ? "confirmed" : "rejected";
    } else {
      auto pin = agent.RequestPinCode(device);
      last_agent_answer = pin.value_or("<rejected>");
      ok = pin && *pin == d->pin;
    }
    if (!ok) return kPairingFailed;
    std::lock_guard<std::mutex> g(lock);
    d->state.paired = true;
    return kOk;
  }

  int Records(BtAddress local, BtAddress device, std::vector<SdpRecord>* out) override {
    std::lock_guard<std::mutex> g(lock);
    if (fail) return fail;
    sdp_local = local;
    for (auto& [p, d] : devices)
      if (d.state.address == device) {
        *out = d.records;
        return kOk;
      }
    return kConnectFailed;  // not in range: the L2CAP link fails
  }

 private:
  int Note(const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    if (fail) return fail;
    calls.push_back(what);
    return kOk;
  }
};

}  // namespace wcl::bluez::testing
