// What the service thread needs of a connection to serve its requests: the
// connection layer implements it, so this layer does not depend on it.
#pragma once

#include "kit/bluetooth.h"

class IBTRequestTarget {
 public:
  virtual ~IBTRequestTarget() = default;
  // Each starts the request's kit operation on the service thread; a refusal
  // is stored as the request's result and ends it at once.
  virtual void OnRequest(unsigned message, const wcl::CwclBluetoothRadio& radio) = 0;
};
