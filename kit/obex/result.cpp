/*
 * Maps the outcomes of connecting and of OBEX requests onto one set of result codes, and those
 * codes onto text for the user. ResultFromConnect covers the transport stage and
 * ResultFromResponse the device's answers. Some codes can come from both stages or stand for
 * several responses, so the original cause cannot always be recovered from a result.
 */
#include "kit/obex/result.h"

namespace tw::obex {

// The texts are string literals, so the pointer stays valid for the whole run and must not be
// freed. A code without a case here yields "Unknown error.", so a new result code needs its own
// line.
const char16_t* ResultText(int code) {
  switch (code) {
    case kOk: return u"Success.";
    case kInvalidArgument: return u"Invalid argument.";
    case kTransportNotAvailable: return u"Specified transport is not available.";
    case kApiNotAvailable: return u"Specified bluetooth API is not available.";
    case kDiscoveryActive: return u"Discovering operation is active.";
    case kCancelled: return u"Operation was cancelled by user.";
    case kNotConnected: return u"Device is not connected.";
    case kTimeout: return u"Timeout.";
    case kLinkLost: return u"Connection was terminated by user.";
    case kBusy: return u"OBEX operation is in progress.";
    case kSessionNotActive: return u"OBEX session is not active.";
    case kNotFound: return u"Not found.";
    case kDeviceBadRequest: return u"The device did not understand the request.";
    case kDeviceUnauthorized: return u"The device requires authentication.";
    case kDeviceForbidden: return u"The device refused access.";
    case kDeviceNotAllowed: return u"The device does not allow this operation.";
    case kDeviceNotAcceptable: return u"The device cannot accept this request.";
    case kDeviceConflict: return u"The request conflicts with the device's current state.";
    case kDeviceLengthRequired: return u"The device requires the object's length.";
    case kDevicePrecondition: return u"The device refused: a precondition failed (for example, the folder is not empty).";
    case kDeviceTooLarge: return u"The object or name is too large for the device.";
    case kDeviceUnsupportedType: return u"The device does not support this type of object.";
    case kDeviceInternalError: return u"The device reported an internal error.";
    case kDeviceNotImplemented: return u"The device does not implement this operation.";
    case kDeviceUnavailable: return u"The device's service is unavailable.";
    case kDeviceFull: return u"The device's storage is full.";
    case kDeviceLocked: return u"The device's storage is locked.";
    case kDeviceRefused: return u"The device refused the request.";
    case kProtocolError: return u"The device's answer is not valid OBEX.";
    case kConnectFailed: return u"The connection to the device could not be made.";
    case kLocalReadError: return u"The local file cannot be read.";
    case kLocalWriteError: return u"The local file cannot be written.";
    case kListingTooLarge: return u"The folder listing is too large.";
    case kNameTooLong: return u"The name is too long.";
    case kLengthMismatch: return u"The object ended before its announced length.";
    default: return u"Unknown error.";
  }
}

int ResultFromResponse(std::uint8_t response) {
  // Drops the final bit, so 0xC4 and 0x44 both give kNotFound.
  const std::uint8_t code = response & 0x7F;
  // Covers 0xA0 to 0xA6 on the wire, kSuccess and kCreated among them. kContinue (0x90) becomes
  // 0x10 and ends in the default as kDeviceRefused, so a caller has to handle it before asking for
  // a result.
  if (code >= 0x20 && code <= 0x26) return kOk;
  switch (code) {
    case 0x40: return kDeviceBadRequest;
    case 0x41:
    case 0x42: return kDeviceUnauthorized;
    case 0x43: return kDeviceForbidden;
    case 0x44: return kNotFound;
    case 0x45: return kDeviceNotAllowed;
    case 0x46:
    case 0x47: return kDeviceNotAcceptable;
    // The same code that ResultFromConnect gives for a connection timeout; the result alone does
    // not tell which one happened.
    case 0x48: return kTimeout;
    case 0x49:
    case 0x4A: return kDeviceConflict;
    case 0x4B: return kDeviceLengthRequired;
    case 0x4C: return kDevicePrecondition;
    case 0x4D:
    case 0x4E: return kDeviceTooLarge;
    case 0x4F: return kDeviceUnsupportedType;
    case 0x50: return kDeviceInternalError;
    case 0x51: return kDeviceNotImplemented;
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55: return kDeviceUnavailable;
    case 0x60: return kDeviceFull;
    case 0x61: return kDeviceLocked;
    // Takes every response without a case above, including values that OBEX does not define, so an
    // unexpected answer never counts as success.
    default: return kDeviceRefused;
  }
}

// True for the results that ResultFromResponse gives for 0x40 to 0x4F, except kTimeout, which can
// also mean that no connection was made. Internal errors, an unavailable service, full or locked
// storage and the catch-all kDeviceRefused give false. A new code also counts as no refusal until
// it is listed here.
bool IsRefusal(int code) {
  switch (code) {
    case kDeviceBadRequest:
    case kDeviceUnauthorized:
    case kDeviceForbidden:
    case kNotFound:
    case kDeviceNotAllowed:
    case kDeviceNotAcceptable:
    case kDeviceConflict:
    case kDeviceLengthRequired:
    case kDevicePrecondition:
    case kDeviceTooLarge:
    case kDeviceUnsupportedType:
      return true;
    default:
      return false;
  }
}

int ResultFromConnect(transport::Connect status) {
  switch (status) {
    case transport::Connect::kOk: return kOk;
    case transport::Connect::kNotAvailable: return kTransportNotAvailable;
    case transport::Connect::kTimeout: return kTimeout;
    case transport::Connect::kRefused:
    // Leaves the switch for the shared return below. Without a default case, compilers can warn
    // when transport::Connect gains a value that is not handled here.
    case transport::Connect::kError: break;
  }
  return kConnectFailed;
}

}  // namespace tw::obex
