// The kit's result codes: 0 for success, else a code whose text the kit shows
// to the user. The first group are the kit's long-standing codes; the rest
// are this kit's own, for OBEX answers and failures those do not cover.
#pragma once

#include <cstdint>

#include "kit/transport/socket.h"

namespace tw::obex {

enum Result : int {
  kOk = 0,
  kInvalidArgument = 5,          // "Invalid argument."
  kTransportNotAvailable = 13,   // "Specified transport is not available."
  kApiNotAvailable = 14,         // "Specified bluetooth API is not available."
  kDiscoveryActive = 21,         // "Discovering operation is active."
  kCancelled = 32,               // "Operation was cancelled by user."
  kNotConnected = 40,            // "Device is not connected."
  kTimeout = 43,                 // "Timeout."
  kLinkLost = 47,                // "Connection was terminated by user."
  kBusy = 101,                   // "OBEX operation is in progress."
  kSessionNotActive = 102,       // "OBEX session is not active."
  kNotFound = 118,               // "Not found."

  // Answers of the device (OBEX response codes).
  kDeviceBadRequest = 200,       // 0xC0
  kDeviceUnauthorized = 201,     // 0xC1, 0xC2 (authentication needed)
  kDeviceForbidden = 202,        // 0xC3
  kDeviceNotAllowed = 203,       // 0xC5
  kDeviceNotAcceptable = 204,    // 0xC6, 0xC7
  kDeviceConflict = 205,         // 0xC9, 0xCA
  kDeviceLengthRequired = 206,   // 0xCB
  kDevicePrecondition = 207,     // 0xCC
  kDeviceTooLarge = 208,         // 0xCD, 0xCE
  kDeviceUnsupportedType = 209,  // 0xCF
  kDeviceInternalError = 210,    // 0xD0
  kDeviceNotImplemented = 211,   // 0xD1
  kDeviceUnavailable = 212,      // 0xD2, 0xD3, 0xD4, 0xD5
  kDeviceFull = 213,             // 0xE0
  kDeviceLocked = 214,           // 0xE1
  kDeviceRefused = 215,          // any other failure answer

  // Failures on this side or of the link.
  kProtocolError = 220,          // the device's answer breaks the protocol
  kConnectFailed = 221,          // the link could not be set up
  kLocalReadError = 222,         // the local file to send cannot be read
  kLocalWriteError = 223,        // the received object cannot be stored locally
  kListingTooLarge = 224,        // the folder listing exceeds the size limit
  kNameTooLong = 225,            // the name does not fit into one packet
  kLengthMismatch = 226,         // the object stopped short of its announced length
};

// The text shown for `code`; "Unknown error." for a code the kit never gives.
const char16_t* ResultText(int code);

// The result code for an OBEX response code (final bit ignored): 0 for the
// success answers 0xA0 to 0xA6, else the matching code above.
int ResultFromResponse(std::uint8_t response);

// True for the codes of a device's refusal in the 0xC0 to 0xCF range (its
// answer to a request it understood and would not carry out), except 0xC8,
// whose code is also that of a device that gave no answer in time.
bool IsRefusal(int code);

// The result code for setting up a link: 0, kTransportNotAvailable (no such
// socket family, e.g. no Bluetooth), kTimeout, or kConnectFailed.
int ResultFromConnect(transport::Connect status);

}  // namespace tw::obex
