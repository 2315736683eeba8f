/*
 * Turns a result code into text for the user and shows it in an error box, except for 0, which
 * shows nothing. Codes without a case of their own take their text from the OBEX engine's table.
 */
#include "kit/wcl_errors.h"

#include "platform/message_box.h"

namespace wcl {

tw::String wclErrorText(int code) {
  switch (code) {
    case kPairingFailed: return u"Pairing failed.";
    case kSwitchNotSupported: return u"The adapter cannot change this setting.";
    case kStackFailure: return u"The Bluetooth stack failed.";
    case kDeviceUnreachable:
      return u"The phone could not be reached. It may be switched off or out of range, or its Bluetooth may be "
             u"turned off.";
    default: return tw::String(tw::obex::ResultText(code));
  }
}

void wclShowError(int code) {
  if (code == 0) return;
  tw::ShowMessageBox(nullptr, wclErrorText(code), u"WCL Error", tw::kMbOk | tw::kMbIconError | tw::kMbTaskModal);
}

}  // namespace wcl
