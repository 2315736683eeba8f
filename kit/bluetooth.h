// The kit's Bluetooth classes: the API object that finds the stacks, radios,
// discovery, devices and their services. Calls return kit result codes.
// Discovery completes through an event raised on the thread that started it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/stack.h"
#include "kit/wcl_errors.h"
#include "kit/wcl_event.h"
#include "kit/wcl_types.h"

namespace wcl {

class CwclBluetoothRadio;

// Finds the stacks at Load; raises OnChanged (on the thread that called
// Load) when a stack reports that its radios changed.
class CwclAPI {
 public:
  CwclAPI();
  ~CwclAPI();
  CwclAPI(const CwclAPI&) = delete;
  CwclAPI& operator=(const CwclAPI&) = delete;

  int Load();  // 0 also when no stack is present
  int Unload();
  String GetVersion() const;

  CwclEvent<void*> OnChanged;

  // For stacks: reports a change of radios to every loaded API object.
  static void NotifyChanged();

 private:
  struct Token;
  std::shared_ptr<Token> token_;
};

// The stacks found by the last Load (shared by every kit object).
std::vector<std::shared_ptr<Stack>> LoadedStacks();
// For tests: replaces the stacks the next Load finds (empty: the real ones).
void SetStacksForTesting(std::function<std::vector<std::unique_ptr<Stack>>()> maker);

class CwclBluetoothRadio {
 public:
  CwclBluetoothRadio() = default;
  explicit CwclBluetoothRadio(std::shared_ptr<Stack> stack) : stack_(std::move(stack)) {}

  void Assign(const CwclBluetoothRadio& other) { stack_ = other.stack_; }
  bool Present() const { return stack_ && stack_->HasRadio(); }
  int GetAPI() const { return stack_ ? stack_->Api() : -1; }
  int GetName(String& name) const;
  int GetAddress(String& address) const;
  int GetConnectable(bool& on) const;
  int SetConnectable(bool on);
  int GetDiscoverable(bool& on) const;
  int SetDiscoverable(bool on);

  Stack* GetStack() const { return stack_.get(); }

 private:
  std::shared_ptr<Stack> stack_;
};

class CwclBluetoothRadios {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  CwclBluetoothRadio* GetItems(int i) { return i >= 0 && i < GetCount() ? &items_[static_cast<std::size_t>(i)] : nullptr; }
  void Clear() { items_.clear(); }
  void Add(const CwclBluetoothRadio& r) { items_.push_back(r); }

 private:
  std::vector<CwclBluetoothRadio> items_;
};

class CwclBluetoothService {
 public:
  CwclBluetoothService() = default;
  explicit CwclBluetoothService(ServiceRecord r) : record_(std::move(r)) {}
  String GetName() const { return record_.name; }
  String GetComment() const { return record_.comment; }
  const Uuid& GetServiceClass() const { return record_.service_class; }
  std::uint8_t GetChannel() const { return record_.channel; }

 private:
  ServiceRecord record_;
};

class CwclBluetoothServices {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  CwclBluetoothService* GetItems(int i) {
    return i >= 0 && i < GetCount() ? &items_[static_cast<std::size_t>(i)] : nullptr;
  }
  void Clear() { items_.clear(); }
  void Add(CwclBluetoothService s) { items_.push_back(std::move(s)); }

 private:
  std::vector<CwclBluetoothService> items_;
};

class CwclBluetoothDevice {
 public:
  CwclBluetoothDevice() = default;
  virtual ~CwclBluetoothDevice() = default;

  String GetAddress() const { return FormatAddress(address_); }
  BtAddress GetAddressValue() const { return address_; }
  // Only the address text form is taken; anything else is 5.
  int SetAddress(StringView text);

  int GetName(const CwclBluetoothRadio& radio, String& name) const;
  int GetClassOfDevice(const CwclBluetoothRadio& radio, std::uint32_t& cod) const;
  // The device type (0 to 59) of a class of device.
  static int DecodeCOD(std::uint32_t cod);
  int EnumServices(const CwclBluetoothRadio& radio, CwclBluetoothServices& services, const Uuid* filter) const;
  int GetPaired(const CwclBluetoothRadio& radio, bool& paired) const;
  int Pair(const CwclBluetoothRadio& radio, const String& pin);
  int Unpair(const CwclBluetoothRadio& radio);

 private:
  BtAddress address_ = 0;
};

class CwclBluetoothDevices {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  CwclBluetoothDevice* GetItems(int i) {
    return i >= 0 && i < GetCount() ? &items_[static_cast<std::size_t>(i)] : nullptr;
  }
  void Assign(const CwclBluetoothDevices& other) { items_ = other.items_; }
  void Add(const CwclBluetoothDevice& d) { items_.push_back(d); }
  void Clear() { items_.clear(); }

 private:
  std::vector<CwclBluetoothDevice> items_;
};

class CwclBluetoothDiscovery {
 public:
  CwclBluetoothDiscovery();
  ~CwclBluetoothDiscovery();
  CwclBluetoothDiscovery(const CwclBluetoothDiscovery&) = delete;
  CwclBluetoothDiscovery& operator=(const CwclBluetoothDiscovery&) = delete;

  int EnumRadios(CwclBluetoothRadios& radios);
  // Starts a discovery on a kit thread: 21 while one runs. OnDiscoveryComplete
  // follows on the calling thread, with the devices (null when it failed).
  int Discovery(const CwclBluetoothRadio& radio, std::uint8_t timeout, bool quick);

  CwclEvent<void*, CwclBluetoothDevices*, int> OnDiscoveryComplete;

 private:
  struct Token;
  std::shared_ptr<Token> token_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace wcl
