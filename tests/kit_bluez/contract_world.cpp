// The kit's contract against the BlueZ stack on python3-dbusmock's daemon:
// its radio, discovery and pairing parts. The mock has no SDP and no links,
// so the services and file-transfer parts are left to the other stacks.
//
// The world: hci0 knows the phone (which pairs with a PIN through our
// agent) and an old headset that is out of range. An inquiry hears the
// phone again and finds a tablet whose name comes only after the inquiry
// ends, and which refuses any PIN. The daemon keeps what it found, so a
// quick discovery after a fresh one lists the tablet too.
#include <chrono>
#include <thread>

#include "kit/bluetooth.h"
#include "kit/stacks/bluez/bluez_stack.h"
#include "tests/kit/world.h"
#include "tests/kit_bluez/mock_bluez.h"

namespace wcl::test {

namespace {

using bluez::test::DeviceOf;
using bluez::test::InquiryWatch;
using bluez::test::MockBluez;

constexpr BtAddress kPhone = 0x00A0B0C0D0E0ull;
constexpr BtAddress kTablet = 0x0A0B0C0D0E0Full;
constexpr BtAddress kHeadset = 0x0000000000E1ull;
constexpr std::uint32_t kPhoneClass = 0x5A020C;
constexpr int kNameDelayMs = 500;

World MockBluezWorld(const tw::obex::test::ScratchDir&) {
  World w;
  MockBluez mock;
  if (!mock.Reset() || !mock.AddAdapter()) return w;
  const std::string phone = mock.AddDevice(kPhone, "Nokia 6230i", kPhoneClass);
  mock.ScriptPinPairing(phone, "1234");
  mock.AddDevice(kHeadset, "Old Headset", 0x200404);

  w.keep = std::make_shared<InquiryWatch>(
      [phone, found = false](MockBluez& m) mutable {
        if (m.Exists(phone)) m.SetProperty(phone, "RSSI", "dbus.Int16(-52)");
        const std::string tablet = DeviceOf(kTablet);
        if (!found) {
          found = !m.AddDevice(kTablet, "", 0x20041C).empty();
          m.ScriptPinPairing(tablet, "never");
        }
        m.SetProperty(tablet, "RSSI", "dbus.Int16(-70)");
      },
      [phone](MockBluez& m) {
        // The daemon forgets what it heard once the inquiry stops; the
        // tablet's name is resolved a little later.
        if (m.Exists(phone)) m.DropProperty(phone, "RSSI");
        m.DropProperty(DeviceOf(kTablet), "RSSI");
        std::this_thread::sleep_for(std::chrono::milliseconds(kNameDelayMs));
        m.SetProperty(DeviceOf(kTablet), "Name", "dbus.String('Far Tablet')");
      });

  w.stack = bluez::MakeDaemonStack([] { CwclAPI::NotifyChanged(); });
  w.api = kApiBlueZ;
  w.radio_name = tw::FromUtf8(bluez::test::kAdapterAlias);
  w.radio_address = FormatAddress(bluez::test::kAdapterAddress);
  w.phone = kPhone;
  w.phone_pin = u"1234";
  w.phone_name = u"Nokia 6230i";
  w.phone_cod = kPhoneClass;
  w.distant = kTablet;
  w.distant_name = u"Far Tablet";
  w.gone = kHeadset;
  w.discovery_timeout = 1;
  w.min_discovery_ms = 1280;
  w.quick_keeps_found = true;
  w.connectable_switch = false;  // the template's adapter has no Connectable
  w.services = false;
  return w;
}

}  // namespace

std::vector<StackCase> ContractStacks() { return {StackCase{"MockBluez", MockBluezWorld}}; }

}  // namespace wcl::test
