// The registry of registered devices, keyed by device address text and kept
// in section "Devices" of the settings file (its path in the CIniHelper
// base). Guarded, so host threads may use it at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "support/ini_helper.h"

class CBTConnection;

class CBTConnections : public CIniHelper {
 public:
  CBTConnections();
  ~CBTConnections() override;

  // Reads section "Devices" (and the packet size of section "Configuration"
  // that every device gets); returns the number of keys read.
  int Load();
  // Reads it again in place of the devices held, after the settings file
  // moved; those held stay alive (a host thread may still use one) but are
  // no longer reachable.
  int Reload();
  // Replaces section "Devices" with one line per device with a name; false
  // when the settings file could not be written.
  bool Save();
  // Registers `connection` under `address` (replacing one there) or takes
  // the device out, writing the settings first: when they cannot be
  // written, false, and the registry stays as it was. The caller of
  // Unregister disconnects the device afterwards; its object lives on as
  // with Remove.
  bool Register(const tw::String& address, std::unique_ptr<CBTConnection> connection);
  bool Unregister(const tw::String& address);
  CBTConnection* FindByName(const tw::String& name) const;
  // Registers `connection` under `address`; one already there is kept alive
  // (a host thread may still use it) but no longer reachable.
  void Add(const tw::String& address, std::unique_ptr<CBTConnection> connection);
  // Takes the device out of the registry (the caller disconnects it first).
  // The object itself lives on until the registry goes: another host thread
  // may still hold it for the call it is in.
  bool Remove(const tw::String& address);
  void DisconnectAll();
  // Bounded disconnects for unloading: all of them together wait at most
  // `wait_ms`.
  void DisconnectAllWithin(std::uint32_t wait_ms);

  std::size_t GetCount() const;
  // A snapshot of the devices in enumeration order (by address).
  std::vector<CBTConnection*> Snapshot() const;

  // An enumeration position: null when the registry is empty or exhausted.
  using POSITION = const void*;
  POSITION GetStartPosition() const;
  // The device at `pos`, advancing `pos` (null after the last one).
  CBTConnection* GetNext(POSITION& pos) const;

  // Drops every device without disconnecting (unload, after the disconnects).
  void Clear();
  // Forgets every device without destroying it: when the process ends, the
  // threads the objects would wait for are already gone.
  void Abandon();

 private:
  // Writes section "Devices" as the registry would be with `address` left
  // out (`name` null) or registered under `name`.
  bool Write(const tw::String* address, const tw::String* name);

  mutable std::recursive_mutex lock_;
  std::uint16_t m_nMaxPacketSize = 0xFFFF;
  std::map<tw::String, std::unique_ptr<CBTConnection>> map_;
  std::vector<std::unique_ptr<CBTConnection>> replaced_;
};
