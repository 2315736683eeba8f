/*
 * Maps a Bluetooth class of device to a type number and that number to a display name. The type
 * number is simply the row index in one constant table, which the lookup, the name function and
 * the exposed span all share.
 */
#include "kit/device_types.h"

namespace wcl {

namespace {

// Moving or inserting a row renumbers the types after it. Within a major class, the kAnyMinor row
// may stand before or after the exact ones.
constexpr DeviceType kTypes[] = {
    {0, kAnyMinor, u"Misc"},
    {1, kAnyMinor, u"Computer"},
    {1, 1, u"Desktop"},
    {1, 2, u"Server"},
    {1, 3, u"Laptop"},
    {1, 4, u"Handheld"},
    {1, 5, u"Palm"},
    {1, 6, u"Wearable"},
    {2, kAnyMinor, u"Phone"},
    {2, 1, u"Cellular Phone"},
    {2, 2, u"CordLess Phone"},
    {2, 3, u"Smartphone"},
    {2, 4, u"Wired Modem"},
    {2, 5, u"ISDN Adapter"},
    {4, kAnyMinor, u"Audio Device"},
    {4, 1, u"HeadSet"},
    {4, 2, u"HandsFree"},
    {4, 3, u"HeadSet/HandsFree"},
    {4, 4, u"Microphone"},
    {4, 5, u"Loudspeaker"},
    {4, 6, u"Headphones"},
    {4, 7, u"Portable Audio"},
    {4, 8, u"Car Audio"},
    {4, 9, u"SetTopBox"},
    {4, 10, u"HiFi Audio"},
    {4, 11, u"VCR"},
    {4, 12, u"Video Camera"},
    {4, 13, u"Camcoder"},
    {4, 14, u"Video Monitor"},
    {4, 15, u"Display Loudspeaker"},
    {4, 16, u"Display Conferencing"},
    {4, 18, u"Gaming Toy"},
    {5, kAnyMinor, u"Peripheral"},
    {5, 1, u"Joystick"},
    {5, 2, u"Gamepad"},
    {5, 3, u"Remote Control"},
    {5, 4, u"Sensing"},
    {5, 5, u"Digitizer Tablet"},
    {5, 6, u"CardReader"},
    {5, 16, u"Keyboard"},
    {5, 32, u"Mouse/Pointer"},
    {6, 4, u"Display"},
    {6, 8, u"Camera"},
    {6, 16, u"Scanner"},
    {6, 32, u"Printer"},
    {6, kAnyMinor, u"Imaging"},
    {7, 1, u"Wrist Watch"},
    {7, 2, u"Pager"},
    {7, 3, u"Jacket"},
    {7, 4, u"Helmet"},
    {7, 5, u"Glasses"},
    {7, kAnyMinor, u"Other Wearable"},
    {8, 1, u"Robot"},
    {8, 2, u"Vehicle"},
    {8, 3, u"Doll Action Figure"},
    {8, 4, u"Controller"},
    {8, 5, u"Game"},
    {8, kAnyMinor, u"Toy"},
    {3, kAnyMinor, u"LAN Access Point"},
    {-1, kAnyMinor, u"Unknown"},
};
// The closing row must stay last: its index is the fallback, and the search stops before it.
constexpr int kUnknown = static_cast<int>(std::size(kTypes)) - 1;

}  // namespace

std::span<const DeviceType> DeviceTypes() { return kTypes; }

// Takes the major class from bits 8 to 12 and the minor from bits 2 to 7. 0x540 gives 5 and 16,
// row 39, Keyboard; 0x5C0 gives 5 and 48, which has no exact row, so it falls back to row 32,
// Peripheral. Major 9 has no row at all and gives 59, Unknown.
int DeviceTypeOf(std::uint32_t cod) {
  const int major = static_cast<int>((cod >> 8) & 0x1F);
  const int minor = static_cast<int>((cod >> 2) & 0x3F);
  int any = kUnknown;
  for (int i = 0; i < kUnknown; ++i) {
    if (kTypes[i].major != major) continue;
    if (kTypes[i].minor == minor) return i;
    if (kTypes[i].minor == kAnyMinor) any = i;
  }
  return any;
}

// Numbers out of range, such as -1 or 60, give the Unknown name, so the result is never null.
const char16_t* DeviceTypeName(int type) { return kTypes[type >= 0 && type < kUnknown ? type : kUnknown].name; }

}  // namespace wcl
