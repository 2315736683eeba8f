// The emulated Bluetooth stack: a radio and devices in range described by a
// settings-style file beside the module, whose OBEX services are local
// folders served in-process or TCP endpoints (a running tidewell-phone, an
// obexftpd, a link emulator). It makes every feature of the plug-in work on a
// machine without Bluetooth, and is the demo's phone.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/stack.h"

namespace tw::obex {
class FolderServer;
}

namespace wcl {

inline constexpr char16_t kEmulatedFileName[] = u"Tidewell.emulated.ini";

struct EmulatedService {
  ServiceRecord record;
  String folder;       // served in-process when set
  std::string host;    // else a TCP endpoint
  std::uint16_t port = 0;
  String log;          // a file that gets one line per request served, when set
  bool refuse_who = false;        // a CONNECT that carries Who is refused (Forbidden)
  std::int64_t cut_after = -1;    // the link drops after this many bytes from the device
  std::int64_t stall_after = -1;  // the device falls silent after this many bytes
  bool refuses_parent = false;     // a set-path to the parent folder fails
};

struct EmulatedDevice {
  BtAddress address = 0;
  String name;
  int name_delay_ms = 0;  // the name is known only this long after the device is found
  std::uint32_t cod = 0;
  bool known = true;      // answers a quick discovery
  bool in_range = true;   // answers a fresh discovery
  bool paired = false;
  bool pairable = true;
  String pin = u"*";      // "*" takes any PIN
  std::vector<EmulatedService> services;
};

struct EmulatedConfig {
  String radio_name = u"Tidewell Emulated Adapter";
  BtAddress radio_address = 0x0000DEC0DE01ull;
  bool discoverable = true;
  bool connectable = true;
  bool stand_alone = false;
  int unit_ms = 100;  // one unit of the discovery time-out
  std::vector<EmulatedDevice> devices;
};

// Reads a description; nullopt (with `error` set) when it is malformed.
std::optional<EmulatedConfig> ParseEmulatedConfig(const String& path, String* error);

class EmulatedStack final : public Stack {
 public:
  EmulatedStack(EmulatedConfig config, String base_folder);
  ~EmulatedStack() override;

  // The description beside the module, or null when there is none or it is
  // malformed (said once on the debug trace).
  static std::unique_ptr<Stack> FromModuleFolder();

  int Api() const override { return kApiEmulated; }
  bool HasRadio() const override { return true; }
  bool StandsAlone() const override { return config_.stand_alone; }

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
  EmulatedDevice* Find(BtAddress a);

  std::mutex lock_;
  EmulatedConfig config_;
  String base_;
  std::map<BtAddress, std::chrono::steady_clock::time_point> found_at_;
  std::map<const EmulatedService*, std::unique_ptr<tw::obex::FolderServer>> servers_;
};

}  // namespace wcl
