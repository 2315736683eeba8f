// The BlueZ stack: the first adapter of the Linux Bluetooth daemon, its
// devices, SDP service records and RFCOMM links. Without a system bus, a
// daemon or an adapter it still loads and reports no radio.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "kit/stack.h"
#include "kit/stacks/bluez/bluez_clients.h"

namespace wcl {

namespace bluez {

struct Clients {
  // Shared: one daemon connection may serve several of these.
  std::shared_ptr<AdapterClient> adapters;
  std::shared_ptr<DeviceClient> devices;
  std::shared_ptr<AgentClient> agent;
  std::shared_ptr<SdpClient> sdp;
  // Open the RFCOMM link and the L2CAP link (enhanced retransmission mode)
  // from the adapter of address `local`; the socket transport unless a
  // test replaces them.
  std::function<int(BtAddress local, BtAddress device, std::uint8_t channel, std::unique_ptr<tw::transport::Stream>*)>
      rfcomm;
  std::function<int(BtAddress local, BtAddress device, std::uint16_t psm, std::unique_ptr<tw::transport::Stream>*)>
      l2cap;
  // Called when adapters come or go: the kit's change notice, which lives in
  // the plug-in, not in the module that carries this stack.
  std::function<void()> changed;
  int unit_ms = 1280;  // one unit of the discovery time-out, as the inquiry length is defined
  // After a link to a device failed, how long the next link to it waits
  // (see OpenLink).
  int relink_wait_ms = 3000;
  int pair_timeout_ms = 60000;
  // False: File Transfer goes over RFCOMM even where the record offers an
  // L2CAP PSM (see MakeDaemonStack).
  bool l2cap_links = true;
};

// "/org/bluez/hci0" + 00:11:22:33:44:55 -> "/org/bluez/hci0/dev_00_11_22_33_44_55",
// the daemon's own naming of device objects.
std::string DevicePath(const std::string& adapter, BtAddress device);

// The stack on the system bus's daemon (always made: it reports no radio
// when there is nothing to reach). TIDEWELL_BLUEZ_LINK=rfcomm in the
// environment keeps its links on RFCOMM: a way to compare the two links to
// the same device, or to step around a system whose L2CAP links fail.
std::unique_ptr<Stack> MakeDaemonStack(std::function<void()> changed);

class BluezStack final : public Stack {
 public:
  explicit BluezStack(Clients clients);
  ~BluezStack() override;

  int Api() const override { return kApiBlueZ; }
  bool HasRadio() const override;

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
  class PairingAgent;

  // The adapter the stack uses now (the first by object path).
  int Adapter(AdapterState* out);
  int Device(BtAddress device, DeviceState* out);
  // Runs an inquiry until the daemon has `device` again (at most
  // kRediscoverUnits units), for a device it forgot.
  int Rediscover(BtAddress device, DeviceState* out);
  static constexpr int kRediscoverUnits = 8;
  void AdaptersChanged();

  Clients c_;
  std::atomic<bool> has_radio_{false};
  std::mutex wake_lock_;
  std::condition_variable wake_;
  std::uint64_t adapter_epoch_ = 0;  // counts adapter changes, under wake_lock_
  std::mutex pair_lock_;             // one pairing at a time
  std::mutex links_lock_;
  std::map<BtAddress, std::chrono::steady_clock::time_point> failed_links_;  // under links_lock_
};

}  // namespace bluez
}  // namespace wcl
