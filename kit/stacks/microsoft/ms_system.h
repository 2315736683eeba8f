// The Microsoft stack's view of the system: one thin interface over the
// Bluetooth and Winsock calls it makes, in the kit's own value types, so
// that the stack's logic runs against a fake in tests. The real one
// (win32_system.cpp) runs every call but radio enumeration behind a guard
// that turns a fault of the system's code into kGuardTripped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/transport/stream.h"
#include "kit/wcl_types.h"

namespace wcl::ms {

// System error numbers the stack tells apart (the rest all mean failure).
inline constexpr std::uint32_t kErrSuccess = 0;
inline constexpr std::uint32_t kErrCallNotImplemented = 120;
inline constexpr std::uint32_t kErrNoMoreItems = 259;
inline constexpr std::uint32_t kErrNotFound = 1168;
inline constexpr std::uint32_t kErrTimeout = 1460;
inline constexpr std::uint32_t kErrNotAuthenticated = 1244;
inline constexpr std::uint32_t kErrServiceNotFound = 10108;  // WSASERVICE_NOT_FOUND
inline constexpr std::uint32_t kErrNoMoreResults = 10110;    // WSA_E_NO_MORE
// The call raised a structured exception (a stub, or a fault inside the
// system's code); the guard caught it.
inline constexpr std::uint32_t kGuardTripped = 0xE0570001;

using RadioHandle = std::uintptr_t;  // 0: none

struct RadioInfo {
  BtAddress address = 0;
  String name;
};

struct DeviceInfo {
  BtAddress address = 0;
  String name;
  std::uint32_t cod = 0;
  bool connected = false;
  bool remembered = false;
  bool authenticated = false;
};

// What a device search returns, and whether it runs an inquiry first.
struct DeviceQuery {
  bool authenticated = true;
  bool remembered = true;
  bool unknown = false;
  bool connected = true;
  bool issue_inquiry = false;
  std::uint8_t inquiry_units = 0;  // of 1.28 s
};

struct ServiceEntry {
  String name;
  String comment;
  std::vector<std::uint8_t> record;  // the raw service record
};

enum class AuthMethod { kLegacyPin, kNumericComparison, kPasskey, kOther };

class System {
 public:
  virtual ~System() = default;

  // The first radio, or 0 (with the error) when there is none. The one call
  // that is made without a radio.
  virtual RadioHandle FindFirstRadio(std::uint32_t* error) = 0;
  virtual void CloseRadio(RadioHandle radio) = 0;

  // The rest answer a system error number, kErrSuccess on success.
  virtual std::uint32_t GetRadioInfo(RadioHandle radio, RadioInfo* info) = 0;
  virtual std::uint32_t IsDiscoverable(RadioHandle radio, bool* on) = 0;
  virtual std::uint32_t EnableDiscovery(RadioHandle radio, bool on) = 0;
  virtual std::uint32_t IsConnectable(RadioHandle radio, bool* on) = 0;
  virtual std::uint32_t EnableIncomingConnections(RadioHandle radio, bool on) = 0;
  // Blocks for the inquiry when the query issues one.
  virtual std::uint32_t FindDevices(RadioHandle radio, const DeviceQuery& query, std::vector<DeviceInfo>* out) = 0;
  // Fills `info` for the device at info->address.
  virtual std::uint32_t GetDeviceInfo(RadioHandle radio, DeviceInfo* info) = 0;
  // The device's service records of `service_class`, asked of the device.
  virtual std::uint32_t LookupServices(BtAddress device, const Uuid& service_class, std::vector<ServiceEntry>* out) = 0;

  // Pairing: while registered, each request of the device to authenticate
  // comes to `on_request` (on a thread of the system's) and is answered
  // with SendAuthResponse.
  using AuthHandler = std::function<void(AuthMethod method)>;
  virtual std::uint32_t RegisterAuthentication(BtAddress device, AuthHandler on_request, std::uintptr_t* registration) = 0;
  virtual void UnregisterAuthentication(std::uintptr_t registration) = 0;
  // `pin` is the legacy PIN's bytes; `accept` false refuses the request.
  virtual std::uint32_t SendAuthResponse(RadioHandle radio, BtAddress device, AuthMethod method,
                                         const std::string& pin, bool accept) = 0;
  // Blocks until the pairing has succeeded or failed.
  virtual std::uint32_t AuthenticateDevice(RadioHandle radio, BtAddress device) = 0;
  virtual std::uint32_t RemoveDevice(BtAddress device) = 0;

  // An RFCOMM stream to the device's service of `service_class`; a kit
  // result code.
  virtual int ConnectRfcomm(BtAddress device, const Uuid& service_class, int timeout_ms,
                            std::unique_ptr<tw::transport::Stream>* out) = 0;
};

// The system's own calls (Windows builds only).
std::unique_ptr<System> MakeWin32System();

}  // namespace wcl::ms
