// The registry of registered devices, keyed by device address text, with
// the settings file's path in its CIniHelper base.
#pragma once

#include <cstddef>
#include <map>

#include "plugin/support/ini_helper.h"

class CBTConnection;

class CBTConnections : public CIniHelper {
 public:
  // An enumeration position: null when the registry is empty or exhausted.
  using POSITION = const void*;

  std::size_t GetCount() const { return 0; }
  POSITION GetStartPosition() const { return nullptr; }
  // Returns the device at `pos` and advances `pos` (null after the last).
  CBTConnection* GetNext(POSITION& pos) const {
    pos = nullptr;
    return nullptr;
  }
  void DisconnectAll() {}
};
