// What every Bluetooth stack behind the kit provides: one radio, discovery,
// device queries, services, pairing and the RFCOMM link to a service. The
// kit's public classes (bluetooth.h, ftp_client.h) sit on this; each stack
// (emulated, BlueZ, Microsoft) implements it. Every call returns a kit
// result code; none may throw or block for longer than its operation needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/transport/stream.h"
#include "kit/wcl_types.h"

namespace wcl {

// Stack numbers, as GetAPI reports them.
enum StackApi : int {
  kApiBlueSoleil = 0,
  kApiMicrosoft = 1,
  kApiToshiba = 2,
  kApiWidComm = 3,
  kApiBlueZ = 4,
  kApiEmulated = 5,
};

struct ServiceRecord {
  String name;
  String comment;
  Uuid service_class;
  std::uint8_t channel = 0;  // RFCOMM channel, 0 when the stack connects by class
  std::uint16_t l2cap_psm = 0;  // the service's L2CAP PSM (OBEX over L2CAP), 0 when none
};

class Stack {
 public:
  virtual ~Stack() = default;

  virtual int Api() const = 0;
  virtual bool HasRadio() const = 0;
  // A stack that says it stands alone is the only one the kit lists (the
  // demo's emulated phone on a machine that also has an adapter).
  virtual bool StandsAlone() const { return false; }

  virtual int RadioName(String* name) = 0;
  virtual int RadioAddress(BtAddress* address) = 0;
  virtual int GetDiscoverable(bool* on) = 0;
  virtual int SetDiscoverable(bool on) = 0;
  virtual int GetConnectable(bool* on) = 0;
  virtual int SetConnectable(bool on) = 0;

  // Runs an inquiry (or, when `quick`, lists the devices the stack knows)
  // and blocks until it ends; called on a kit thread. `timeout` is in the
  // stack's own unit.
  virtual int Discover(std::uint8_t timeout, bool quick, std::vector<BtAddress>* found) = 0;

  virtual int DeviceName(BtAddress device, String* name) = 0;
  virtual int DeviceClass(BtAddress device, std::uint32_t* cod) = 0;
  // The device's services, of class `filter` only when it is given.
  virtual int Services(BtAddress device, const Uuid* filter, std::vector<ServiceRecord>* out) = 0;
  virtual int Paired(BtAddress device, bool* paired) = 0;
  virtual int Pair(BtAddress device, const String& pin) = 0;
  virtual int Unpair(BtAddress device) = 0;

  // Opens a byte stream to the device's service of `service_class`; blocks
  // until the link is up or has failed.
  virtual int OpenLink(BtAddress device, const Uuid& service_class, std::unique_ptr<tw::transport::Stream>* link) = 0;
};

// Makes the stacks of this build that are present on this machine, in the
// order of their numbers (kit/stacks/).
std::vector<std::unique_ptr<Stack>> MakeStacks();

}  // namespace wcl
