// The Microsoft Bluetooth stack: the system's own radio, discovery, SDP and
// pairing calls and Winsock RFCOMM sockets, reached through ms::System.
// Without a radio it makes no call beyond looking for one, so that a system
// whose Bluetooth calls are stubs (wine) is never asked to run them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "kit/stack.h"
#include "kit/stacks/microsoft/ms_system.h"

namespace wcl {

class MicrosoftStack final : public Stack {
 public:
  explicit MicrosoftStack(std::unique_ptr<ms::System> system);
  ~MicrosoftStack() override;

  // The stack over the system's calls, watching for radios that come and
  // go (Windows builds only).
  static std::unique_ptr<Stack> Create();

  // Looks for the radio again; true when it came, went or changed, after
  // which the kit's API objects are told.
  bool CheckRadio();
  // Runs CheckRadio every `interval_ms` on a thread of its own until the
  // stack goes.
  void WatchRadio(int interval_ms);

  int Api() const override { return kApiMicrosoft; }
  bool HasRadio() const override { return has_radio_; }

  int RadioName(String* name) override;
  int RadioAddress(BtAddress* address) override;
  int GetDiscoverable(bool* on) override;
  int SetDiscoverable(bool on) override;
  int GetConnectable(bool* on) override;
  int SetConnectable(bool on) override;
  int Discover(std::uint8_t timeout, bool quick, std::vector<BtAddress>* found) override;
  int DeviceName(BtAddress device, String* name) override;
  int DeviceClass(BtAddress device, std::uint32_t* cod) override;
  int Services(BtAddress device, const Uuid* filter, std::vector<ServiceRecord>* out) override;
  int Paired(BtAddress device, bool* paired) override;
  int Pair(BtAddress device, const String& pin) override;
  int Unpair(BtAddress device) override;
  int OpenLink(BtAddress device, const Uuid& service_class, std::unique_ptr<tw::transport::Stream>* link) override;

 private:
  // A radio handle closes when the last call that uses it has returned,
  // even if the radio was replaced meanwhile.
  struct OpenRadio {
    OpenRadio(ms::System* s, ms::RadioHandle h) : system(s), handle(h) {}
    ms::System* system;
    ms::RadioHandle handle;
    OpenRadio(const OpenRadio&) = delete;
    OpenRadio& operator=(const OpenRadio&) = delete;
    ~OpenRadio() { system->CloseRadio(handle); }
  };
  // Null when there is no radio: the caller then answers kApiNotAvailable
  // without asking the system.
  std::shared_ptr<const OpenRadio> Radio();
  int Device(BtAddress device, ms::DeviceInfo* info);

  std::unique_ptr<ms::System> system_;
  std::mutex lock_;
  std::shared_ptr<const OpenRadio> radio_;
  ms::RadioInfo radio_info_;
  std::atomic<bool> has_radio_{false};
  std::map<BtAddress, ms::DeviceInfo> seen_;  // from the last discoveries

  std::mutex watch_lock_;
  std::condition_variable watch_wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace wcl
