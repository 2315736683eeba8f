#include "kit/stacks/microsoft/microsoft_stack.h"

#include <chrono>

#include "kit/bluetooth.h"
#include "kit/sdp_record.h"
#include "kit/stacks/microsoft/ms_values.h"
#include "kit/wcl_errors.h"
#include "platform/trace.h"

namespace wcl {

namespace {

// The public browse group: every service a device makes visible.
const Uuid kPublicBrowseGroup = Uuid::FromShort(0x1002);
constexpr int kLinkTimeoutMs = 20000;
constexpr std::size_t kMaxPinBytes = 16;

// The kit's code for a failed system call; `otherwise` for any failure the
// kit has no name for.
int KitCode(std::uint32_t error, int otherwise) {
  switch (error) {
    case ms::kErrSuccess: return 0;
    case ms::kErrNotFound:
    case ms::kErrNoMoreItems:
    case ms::kErrServiceNotFound:
    case ms::kErrNoMoreResults: return kNotFound;
    case ms::kErrTimeout: return kTimeout;
    case ms::kErrCallNotImplemented: return kApiNotAvailable;
    case ms::kGuardTripped: return kStackFailure;
    default: return otherwise;
  }
}

}  // namespace

MicrosoftStack::MicrosoftStack(std::unique_ptr<ms::System> system) : system_(std::move(system)) { CheckRadio(); }

MicrosoftStack::~MicrosoftStack() {
  {
    std::lock_guard<std::mutex> g(watch_lock_);
    stopping_ = true;
  }
  watch_wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

std::unique_ptr<Stack> MicrosoftStack::Create() {
#ifdef _WIN32
  auto stack = std::make_unique<MicrosoftStack>(ms::MakeWin32System());
  // Adapters are plugged in and out while the plug-in runs; a look every
  // few seconds is what the kit's OnChanged rests on.
  stack->WatchRadio(3000);
  return stack;
#else
  return nullptr;
#endif
}

bool MicrosoftStack::CheckRadio() {
  std::uint32_t error = 0;
  const ms::RadioHandle handle = system_->FindFirstRadio(&error);
  std::shared_ptr<const OpenRadio> found;
  ms::RadioInfo info;
  if (handle) {
    found.reset(new OpenRadio{system_.get(), handle});  // not a copy: that would close the handle
    if (system_->GetRadioInfo(handle, &info) != ms::kErrSuccess) {
      tw::TraceLine(u"Microsoft stack: the radio does not describe itself\n");
      found.reset();
    }
  }
  bool changed;
  {
    std::lock_guard<std::mutex> g(lock_);
    changed = bool(found) != bool(radio_) || (found && info.address != radio_info_.address);
    if (changed) {
      radio_ = found;
      radio_info_ = found ? info : ms::RadioInfo{};
      has_radio_ = bool(found);
      seen_.clear();
    }
  }
  return changed;  // an unchanged radio's new handle closes here
}

void MicrosoftStack::WatchRadio(int interval_ms) {
  if (watcher_.joinable()) return;
  watcher_ = std::thread([this, interval_ms] {
    std::unique_lock<std::mutex> g(watch_lock_);
    while (!watch_wake_.wait_for(g, std::chrono::milliseconds(interval_ms), [this] { return stopping_; })) {
      g.unlock();
      if (CheckRadio()) CwclAPI::NotifyChanged();
      g.lock();
    }
  });
}

std::shared_ptr<const MicrosoftStack::OpenRadio> MicrosoftStack::Radio() {
  std::lock_guard<std::mutex> g(lock_);
  return radio_;
}

int MicrosoftStack::RadioName(String* name) {
  std::lock_guard<std::mutex> g(lock_);
  if (!radio_) return kApiNotAvailable;
  *name = radio_info_.name;
  return 0;
}

int MicrosoftStack::RadioAddress(BtAddress* address) {
  std::lock_guard<std::mutex> g(lock_);
  if (!radio_) return kApiNotAvailable;
  *address = radio_info_.address;
  return 0;
}

int MicrosoftStack::GetDiscoverable(bool* on) {
  const auto radio = Radio();
  if (!radio) return kApiNotAvailable;
  return KitCode(system_->IsDiscoverable(radio->handle, on), kStackFailure);
}

int MicrosoftStack::SetDiscoverable(bool on) {
  const auto radio = Radio();
  if (!radio) return kApiNotAvailable;
  return KitCode(system_->EnableDiscovery(radio->handle, on), kSwitchNotSupported);
}

int MicrosoftStack::GetConnectable(bool* on) {
  const auto radio = Radio();
  if (!radio) return kApiNotAvailable;
  return KitCode(system_->IsConnectable(radio->handle, on), kStackFailure);
}

int MicrosoftStack::SetConnectable(bool on) {
  const auto radio = Radio();
  if (!radio) return kApiNotAvailable;
  return KitCode(system_->EnableIncomingConnections(radio->handle, on), kSwitchNotSupported);
}

int MicrosoftStack::Discover(std::uint8_t timeout, bool quick, std::vector<BtAddress>* found) {
  const auto radio = Radio();
  if (!radio) return kApiNotAvailable;
  ms::DeviceQuery query;
  if (!quick) {
    query.unknown = true;
    query.issue_inquiry = true;
    query.inquiry_units = ms::InquiryUnits(timeout);
  }
  std::vector<ms::DeviceInfo> devices;
  const std::uint32_t r = system_->FindDevices(radio->handle, query, &devices);
  // No device at all is an empty answer, not a failure.
  if (r != ms::kErrSuccess && r != ms::kErrNoMoreItems) return KitCode(r, kStackFailure);
  std::lock_guard<std::mutex> g(lock_);
  for (auto& d : devices) {
    found->push_back(d.address);
    seen_[d.address] = std::move(d);
  }
  return 0;
}

// The system's current word on the device, else what the last discovery saw.
int MicrosoftStack::Device(BtAddress device, ms::DeviceInfo* info) {
  const auto radio = Radio();
  if (!radio) return kApiNotAvailable;
  info->address = device;
  const std::uint32_t r = system_->GetDeviceInfo(radio->handle, info);
  std::lock_guard<std::mutex> g(lock_);
  if (r == ms::kErrSuccess) {
    auto& seen = seen_[device];
    // A device's name is resolved after it is found; keep one already known.
    if (info->name.empty()) info->name = seen.name;
    seen = *info;
    return 0;
  }
  const auto it = seen_.find(device);
  if (it == seen_.end()) return KitCode(r, kNotFound);
  *info = it->second;
  return 0;
}

int MicrosoftStack::DeviceName(BtAddress device, String* name) {
  ms::DeviceInfo info;
  const int r = Device(device, &info);
  if (r == 0) *name = info.name;
  return r;
}

int MicrosoftStack::DeviceClass(BtAddress device, std::uint32_t* cod) {
  ms::DeviceInfo info;
  const int r = Device(device, &info);
  if (r == 0) *cod = ms::CodFromSystem(info.cod);
  return r;
}

int MicrosoftStack::Paired(BtAddress device, bool* paired) {
  ms::DeviceInfo info;
  const int r = Device(device, &info);
  if (r == 0) *paired = info.authenticated;
  return r;
}

int MicrosoftStack::Services(BtAddress device, const Uuid* filter, std::vector<ServiceRecord>* out) {
  if (!Radio()) return kApiNotAvailable;
  std::vector<ms::ServiceEntry> entries;
  const std::uint32_t r = system_->LookupServices(device, filter ? *filter : kPublicBrowseGroup, &entries);
  // The device answered and has no such service.
  if (r == ms::kErrServiceNotFound || r == ms::kErrNoMoreResults) return 0;
  if (r != ms::kErrSuccess) return KitCode(r, kStackFailure);
  for (const auto& e : entries) {
    sdp::Record sdp;
    if (!sdp::DecodeRecord(e.record.data(), e.record.size(), &sdp)) {
      // The device's record does not hold together: nothing of it is taken,
      // the other services are.
      tw::TraceLine(u"Microsoft stack: a malformed service record of " + FormatAddress(device) + u" left out\n");
      continue;
    }
    ServiceRecord rec;
    rec.name = !e.name.empty() ? e.name : tw::FromUtf8(sdp.name);
    rec.comment = !e.comment.empty() ? e.comment : tw::FromUtf8(sdp.description);
    rec.channel = sdp.channel;
    if (filter) {
      rec.service_class = *filter;
    } else if (!sdp.classes.empty()) {
      rec.service_class = sdp.classes.front();
    } else {
      continue;  // a service of no known class is of no use to the kit
    }
    out->push_back(std::move(rec));
  }
  return 0;
}

int MicrosoftStack::Pair(BtAddress device, const String& pin) {
  const auto radio = Radio();
  if (!radio) return kApiNotAvailable;
  const std::string pin_bytes = tw::ToUtf8(pin);
  if (pin_bytes.empty() || pin_bytes.size() > kMaxPinBytes) return kInvalidArgument;

  // The system asks for the PIN on a thread of its own, while
  // AuthenticateDevice below blocks.
  ms::System* system = system_.get();
  const ms::RadioHandle handle = radio->handle;
  auto on_request = [system, handle, device, pin_bytes](ms::AuthMethod method) {
    // The dialog has a PIN to give and nothing to show: a legacy request
    // gets the PIN, a numeric comparison is confirmed on the phone, and
    // any other kind (a passkey to type or to show) is refused.
    const bool accept = method == ms::AuthMethod::kLegacyPin || method == ms::AuthMethod::kNumericComparison;
    system->SendAuthResponse(handle, device, method, pin_bytes, accept);
  };
  std::uintptr_t registration = 0;
  const std::uint32_t reg = system_->RegisterAuthentication(device, on_request, &registration);
  if (reg != ms::kErrSuccess) return reg == ms::kGuardTripped ? kStackFailure : kPairingFailed;
  const std::uint32_t r = system_->AuthenticateDevice(handle, device);
  system_->UnregisterAuthentication(registration);
  if (r != ms::kErrSuccess) return r == ms::kGuardTripped ? kStackFailure : kPairingFailed;
  std::lock_guard<std::mutex> g(lock_);
  if (auto it = seen_.find(device); it != seen_.end()) it->second.authenticated = true;
  return 0;
}

int MicrosoftStack::Unpair(BtAddress device) {
  if (!Radio()) return kApiNotAvailable;
  const std::uint32_t r = system_->RemoveDevice(device);
  if (r != ms::kErrSuccess) return KitCode(r, kStackFailure);
  std::lock_guard<std::mutex> g(lock_);
  if (auto it = seen_.find(device); it != seen_.end()) it->second.authenticated = false;
  return 0;
}

int MicrosoftStack::OpenLink(BtAddress device, const Uuid& service_class, std::unique_ptr<tw::transport::Stream>* link) {
  if (!Radio()) return kApiNotAvailable;
  return system_->ConnectRfcomm(device, service_class, kLinkTimeoutMs, link);
}

}  // namespace wcl
