#include "kit/stacks/bluez/bluez_stack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "kit/transport/socket.h"
#include "kit/wcl_errors.h"
#include "platform/trace.h"

namespace wcl::bluez {

namespace {

constexpr int kLinkTimeoutMs = 10000;

int FromConnect(tw::transport::Connect r) {
  using tw::transport::Connect;
  switch (r) {
    case Connect::kOk: return kOk;
    case Connect::kNotAvailable: return kTransportNotAvailable;
    case Connect::kTimeout: return kTimeout;
    case Connect::kRefused:
    case Connect::kError: break;
  }
  return kConnectFailed;
}

std::array<std::uint8_t, 6> AddressBytes(BtAddress a) {
  std::array<std::uint8_t, 6> bytes{};
  for (int i = 0; i < 6; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (8 * (5 - i)));
  return bytes;
}

int SocketLink(BtAddress local, BtAddress device, std::uint8_t channel, std::unique_ptr<tw::transport::Stream>* link) {
  const auto from = AddressBytes(local);
  return FromConnect(tw::transport::RfcommConnect(AddressBytes(device), channel, kLinkTimeoutMs, link, &from));
}

int L2capLink(BtAddress local, BtAddress device, std::uint16_t psm, std::unique_ptr<tw::transport::Stream>* link) {
  const auto from = AddressBytes(local);
  return FromConnect(tw::transport::L2capConnect(AddressBytes(device), psm, kLinkTimeoutMs, link, &from));
}

}  // namespace

std::string DevicePath(const std::string& adapter, BtAddress device) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "/dev_%02X_%02X_%02X_%02X_%02X_%02X", static_cast<unsigned>((device >> 40) & 0xFF),
                static_cast<unsigned>((device >> 32) & 0xFF), static_cast<unsigned>((device >> 24) & 0xFF),
                static_cast<unsigned>((device >> 16) & 0xFF), static_cast<unsigned>((device >> 8) & 0xFF),
                static_cast<unsigned>(device & 0xFF));
  return adapter + buf;
}

// Answers the daemon for the one pairing the user started from the device's
// properties: the legacy PIN is the one the dialog made up; a Secure Simple
// Pairing device shows its number itself and the user confirms it there, so
// numeric comparison and "just works" are accepted here for that device only.
// Requests about any other device are refused, should the daemon ever ask.
class BluezStack::PairingAgent final : public Agent {
 public:
  PairingAgent(std::string device, std::string pin) : device_(std::move(device)), pin_(std::move(pin)) {}

  std::optional<std::string> RequestPinCode(const std::string& device) override {
    if (device != device_) return std::nullopt;
    return pin_;
  }
  std::optional<std::uint32_t> RequestPasskey(const std::string& device) override {
    // A passkey is six decimal digits at most; a PIN that is none cannot be one.
    if (device != device_ || pin_.empty() || pin_.size() > 6) return std::nullopt;
    std::uint32_t v = 0;
    for (char ch : pin_) {
      if (ch < '0' || ch > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint32_t>(ch - '0');
    }
    return v;
  }
  bool RequestConfirmation(const std::string& device, std::uint32_t passkey) override {
    if (device != device_) return false;
    tw::TraceLine(tw::Format(u"BluezStack: confirming passkey %06u for the device being paired", passkey));
    return true;
  }
  bool RequestAuthorization(const std::string& device) override { return device == device_; }

 private:
  std::string device_;
  std::string pin_;
};

BluezStack::BluezStack(Clients clients) : c_(std::move(clients)) {
  if (!c_.rfcomm) c_.rfcomm = SocketLink;
  if (!c_.l2cap) c_.l2cap = L2capLink;
  AdapterState a;
  has_radio_ = Adapter(&a) == kOk;
  if (c_.adapters) c_.adapters->WatchAdapters([this] { AdaptersChanged(); });
}

BluezStack::~BluezStack() {
  // The watch calls back into this object; it ends first.
  if (c_.adapters) c_.adapters->StopWatching();
}

bool BluezStack::HasRadio() const { return has_radio_; }

void BluezStack::AdaptersChanged() {
  AdapterState a;
  has_radio_ = Adapter(&a) == kOk;
  {
    std::lock_guard<std::mutex> g(wake_lock_);
    ++adapter_epoch_;
  }
  wake_.notify_all();
  if (c_.changed) c_.changed();
}

int BluezStack::Adapter(AdapterState* out) {
  if (!c_.adapters) return kApiNotAvailable;
  std::vector<AdapterState> all;
  const int r = c_.adapters->Adapters(&all);
  if (r != kOk) return r;
  if (all.empty()) return kTransportNotAvailable;
  *out = *std::min_element(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
  return kOk;
}

int BluezStack::Device(BtAddress device, DeviceState* out) {
  AdapterState a;
  int r = Adapter(&a);
  if (r != kOk) return r;
  if (!c_.devices) return kApiNotAvailable;
  return c_.devices->Device(DevicePath(a.path, device), out);
}

int BluezStack::RadioName(String* name) {
  AdapterState a;
  const int r = Adapter(&a);
  if (r == kOk) *name = tw::FromUtf8(a.name);
  return r;
}

int BluezStack::RadioAddress(BtAddress* address) {
  AdapterState a;
  const int r = Adapter(&a);
  if (r == kOk) *address = a.address;
  return r;
}

int BluezStack::GetDiscoverable(bool* on) {
  AdapterState a;
  const int r = Adapter(&a);
  if (r == kOk) *on = a.discoverable;
  return r;
}

int BluezStack::SetDiscoverable(bool on) {
  AdapterState a;
  const int r = Adapter(&a);
  return r != kOk ? r : c_.adapters->SetProperty(a.path, "Discoverable", on);
}

// Daemons before 5.79 keep a powered adapter connectable and offer no switch.
int BluezStack::GetConnectable(bool* on) {
  AdapterState a;
  const int r = Adapter(&a);
  if (r == kOk) *on = a.connectable.value_or(a.powered);
  return r;
}

int BluezStack::SetConnectable(bool on) {
  AdapterState a;
  const int r = Adapter(&a);
  if (r != kOk) return r;
  if (a.connectable) return c_.adapters->SetProperty(a.path, "Connectable", on);
  return on == a.powered ? kOk : kSwitchNotSupported;
}

int BluezStack::Discover(std::uint8_t timeout, bool quick, std::vector<BtAddress>* found) {
  found->clear();
  AdapterState a;
  int r = Adapter(&a);
  if (r != kOk) return r;
  if (!c_.devices) return kApiNotAvailable;
  std::vector<DeviceState> devices;
  r = c_.devices->Devices(&devices);
  if (r != kOk) return r;
  std::set<BtAddress> result;
  if (quick) {
    for (const auto& d : devices)
      if (d.adapter == a.path) result.insert(d.address);
    found->assign(result.begin(), result.end());
    return kOk;
  }

  std::set<std::string> before;
  for (const auto& d : devices)
    if (d.adapter == a.path) before.insert(d.path);
  // The filter only narrows the inquiry to BR/EDR; a daemon that refuses it
  // still discovers.
  c_.adapters->SetDiscoveryFilterBredr(a.path);
  r = c_.adapters->StartDiscovery(a.path);
  if (r != kOk) return r;

  std::uint64_t epoch;
  {
    std::lock_guard<std::mutex> g(wake_lock_);
    epoch = adapter_epoch_;
  }
  // Devices are collected while the inquiry runs: the daemon forgets the
  // signal strength of what it heard once discovery stops.
  auto collect = [&] {
    std::vector<DeviceState> now;
    if (c_.devices->Devices(&now) != kOk) return;
    for (const auto& d : now)
      if (d.adapter == a.path && (d.seen || !before.count(d.path))) result.insert(d.address);
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(timeout) * c_.unit_ms);
  bool adapter_changed = false;
  for (;;) {
    const auto step = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    {
      std::unique_lock<std::mutex> g(wake_lock_);
      wake_.wait_until(g, step, [&] { return adapter_epoch_ != epoch; });
      if (adapter_epoch_ != epoch) {
        // The adapter may be the one that went: make sure it is still ours.
        epoch = adapter_epoch_;
        adapter_changed = true;
      }
    }
    if (adapter_changed) {
      AdapterState now;
      if (Adapter(&now) != kOk || now.path != a.path) return kTransportNotAvailable;
      adapter_changed = false;
    }
    collect();
    if (std::chrono::steady_clock::now() >= end) break;
  }
  c_.adapters->StopDiscovery(a.path);
  found->assign(result.begin(), result.end());
  return kOk;
}

int BluezStack::DeviceName(BtAddress device, String* name) {
  DeviceState d;
  const int r = Device(device, &d);
  if (r == kOk) *name = tw::FromUtf8(d.name.value_or(std::string()));
  return r;
}

int BluezStack::DeviceClass(BtAddress device, std::uint32_t* cod) {
  DeviceState d;
  const int r = Device(device, &d);
  if (r == kOk) *cod = d.cls;
  return r;
}

int BluezStack::Services(BtAddress device, const Uuid* filter, std::vector<ServiceRecord>* out) {
  out->clear();
  AdapterState a;
  int r = Adapter(&a);
  if (r != kOk) return r;
  if (!c_.sdp) return kApiNotAvailable;
  std::vector<SdpRecord> records;
  r = c_.sdp->Records(a.address, device, &records);
  if (r != kOk) return r;
  for (auto& rec : records) {
    ServiceRecord s;
    if (filter) {
      if (std::find(rec.classes.begin(), rec.classes.end(), *filter) == rec.classes.end()) continue;
      s.service_class = *filter;
    } else if (!rec.classes.empty()) {
      s.service_class = rec.classes.front();
    }
    s.name = tw::FromUtf8(rec.name);
    s.comment = tw::FromUtf8(rec.description);
    s.channel = rec.channel;
    s.l2cap_psm = rec.l2cap_psm;
    out->push_back(std::move(s));
  }
  return kOk;
}

int BluezStack::Paired(BtAddress device, bool* paired) {
  DeviceState d;
  const int r = Device(device, &d);
  if (r == kNotFound) {
    *paired = false;  // a device the daemon has forgotten is not paired
    return kOk;
  }
  if (r == kOk) *paired = d.paired;
  return r;
}

int BluezStack::Rediscover(BtAddress device, DeviceState* out) {
  AdapterState a;
  int r = Adapter(&a);
  if (r != kOk) return r;
  c_.adapters->SetDiscoveryFilterBredr(a.path);
  r = c_.adapters->StartDiscovery(a.path);
  // An inquiry someone else runs finds it as well.
  if (r != kOk && r != kDiscoveryActive) return r;
  const bool ours = r == kOk;
  const std::string path = DevicePath(a.path, device);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRediscoverUnits * c_.unit_ms);
  for (;;) {
    r = c_.devices->Device(path, out);
    if (r != kNotFound || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, c_.unit_ms)));
  }
  if (ours) c_.adapters->StopDiscovery(a.path);
  return r;
}

int BluezStack::Pair(BtAddress device, const String& pin) {
  DeviceState d;
  int r = Device(device, &d);
  // Unpairing removes the device from the daemon, and Pair needs its
  // object: a short inquiry brings it back while it is in range.
  if (r == kNotFound && c_.devices && c_.adapters) r = Rediscover(device, &d);
  if (r != kOk) return r;
  if (d.paired) return kOk;
  if (!c_.agent) return kApiNotAvailable;
  std::lock_guard<std::mutex> g(pair_lock_);
  PairingAgent agent(d.path, tw::ToUtf8(pin));
  r = c_.agent->PairWithAgent(d.path, agent, c_.pair_timeout_ms);
  if (r != kOk) return r;
  // The daemon answers Pair once bonding ends; confirm it kept the bond.
  r = c_.devices->Device(d.path, &d);
  if (r != kOk) return r;
  return d.paired ? kOk : kPairingFailed;
}

int BluezStack::Unpair(BtAddress device) {
  DeviceState d;
  const int r = Device(device, &d);
  if (r == kNotFound) return kOk;  // nothing to forget
  if (r != kOk) return r;
  return c_.adapters->RemoveDevice(d.adapter, d.path);
}

int BluezStack::OpenLink(BtAddress device, const Uuid& service_class, std::unique_ptr<tw::transport::Stream>* link) {
  AdapterState a;
  int r = Adapter(&a);
  if (r != kOk) return r;
  std::vector<ServiceRecord> services;
  r = Services(device, &service_class, &services);
  if (r != kOk) return r;
  // An RFCOMM link the device refused (a vendor service nobody answers on)
  // leaves the kernel's RFCOMM session to it idle until that times out
  // (2 s); a link that is busy when it closes (RFCOMM or L2CAP, seen with
  // Debian 12's kernel) is lost. The next link waits for it to close.
  {
    std::unique_lock<std::mutex> g(links_lock_);
    const auto it = failed_links_.find(device);
    if (it != failed_links_.end()) {
      const auto until = it->second + std::chrono::milliseconds(c_.relink_wait_ms);
      failed_links_.erase(it);
      g.unlock();
      std::this_thread::sleep_until(until);
    }
  }
  // Both links go from the adapter the user sees: on a machine with two,
  // the kernel might route an unbound socket through the other.
  // OBEX over L2CAP where the record offers it: the link that phones and
  // BlueZ's OBEX daemon run Single Response Mode on. A device or a system
  // that will not have it still gets RFCOMM.
  for (const auto& s : services) {
    if (!s.l2cap_psm) continue;
    if (!c_.l2cap_links) {
      tw::TraceLine(u"BluezStack: L2CAP links are off; RFCOMM");
      break;
    }
    if (c_.l2cap(a.address, device, s.l2cap_psm, link) == kOk && *link) return kOk;
    link->reset();
    tw::TraceLine(tw::Format(u"BluezStack: no L2CAP link on PSM 0x%04X; trying RFCOMM", unsigned(s.l2cap_psm)));
    break;
  }
  for (const auto& s : services)
    if (s.channel >= 1 && s.channel <= 30) {
      r = c_.rfcomm(a.address, device, s.channel, link);
      if (r == kConnectFailed) {
        std::lock_guard<std::mutex> g(links_lock_);
        failed_links_[device] = std::chrono::steady_clock::now();
      }
      return r;
    }
  return kNotFound;
}

}  // namespace wcl::bluez
