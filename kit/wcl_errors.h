// The kit's result codes and the box that shows their text to the user.
#pragma once

#include "kit/obex/result.h"
#include "platform/text.h"

namespace wcl {

// The codes are the OBEX engine's: one table for the whole kit.
using namespace tw::obex;  // NOLINT: brings the result names into the kit's namespace

inline constexpr int WCL_E_SUCCESS = 0;

// Codes of the kit's Bluetooth side (the OBEX engine's end below 240).
inline constexpr int kPairingFailed = 240;      // "Pairing failed."
inline constexpr int kSwitchNotSupported = 241; // "The adapter cannot change this setting."
inline constexpr int kStackFailure = 242;       // "The Bluetooth stack failed."
inline constexpr int kDeviceUnreachable = 243;  // no device answered a connect

// The kit's text for `code`.
tw::String wclErrorText(int code);
// Shows that text in a task-modal box titled "WCL Error". Nothing for 0.
void wclShowError(int code);

}  // namespace wcl
