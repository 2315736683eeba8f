// The plug-in's Bluetooth service thread: owns the kit's API, radio,
// discovery and found-device objects, and starts every kit operation that
// answers through an event, on behalf of the host's threads.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "service/bt_messages.h"
#include "kit/bluetooth.h"
#include "platform/event.h"
#include "platform/message_thread.h"
#include "platform/sync.h"

class CBTLayer : public tw::MessageThread {
 public:
  CBTLayer();
  ~CBTLayer() override;

  // Discovery and radio queries, on the caller's thread.
  int GetDeviceCount() const;
  tw::String GetDeviceName(int index) const;
  tw::String GetDeviceAddress(int index) const;
  tw::String GetDeviceTypeName(int index) const;
  tw::String GetKitVersion() const;
  BOOL IsRadioPresent() const { return m_bRadioPresent; }
  // A copy of the radio taken under m_csRadio, for the host's threads: the
  // service thread replaces the radio's stack when the stacks change. None
  // before the thread has made its radio or after it ended.
  std::optional<wcl::CwclBluetoothRadio> GetRadio() const;
  // Posts WM_BT_DISCOVER and waits for its end (bounded by `wait_ms`).
  bool Discover(bool quick, int timeout, std::uint32_t wait_ms = tw::kInfinite);

  // Ends the thread: posts WM_BT_QUIT and waits, at most `wait_ms`.
  bool Quit(std::uint32_t wait_ms);

  std::unique_ptr<wcl::CwclBluetoothRadio> m_pRadio;
  std::unique_ptr<wcl::CwclBluetoothDiscovery> m_pDiscovery;
  std::unique_ptr<wcl::CwclBluetoothDevices> m_pDevices;
  mutable tw::CriticalSection m_csRadio;  // m_pRadio and m_bRadioPresent, changed together
  tw::Event m_hDiscoveryDone;
  std::atomic<BOOL> m_bRadioPresent{FALSE};
  tw::Event m_hReady;
  std::unique_ptr<wcl::CwclAPI> m_pAPI;

 protected:
  bool InitInstance() override;
  int ExitInstance() override;

 private:
  void RefreshRadio();
  void OnChanged(void* sender);
  void OnDiscoveryComplete(void* sender, wcl::CwclBluetoothDevices* devices, int error);
  void OnConnectionRequest(unsigned message, tw::MsgParam connection);
};

extern std::atomic<CBTLayer*> g_pBTLayer;
