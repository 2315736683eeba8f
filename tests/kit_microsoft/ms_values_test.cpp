/*
 * Pins the conversions between the system's Bluetooth values and the kit's own with fixed
 * examples: addresses, class of device, GUID bytes and inquiry length.
 */
#include "kit/stacks/microsoft/ms_values.h"

#include <gtest/gtest.h>

#include <array>

namespace wcl::ms {
namespace {

TEST(MsValues, AddressesKeepTheirSignificanceAndLoseTheHighBits) {
  EXPECT_EQ(AddressFromSystem(0xFFFF001122334455ull), 0x001122334455ull);
  EXPECT_EQ(FormatAddress(AddressFromSystem(0x0000A1B2C3D4E5F6ull)), u"(A1:B2:C3:D4:E5:F6)");
  EXPECT_EQ(AddressToSystem(0x001122334455ull), 0x001122334455ull);
}

TEST(MsValues, ClassOfDeviceParts) {
  // A smartphone offering object transfer and telephony: services 0x110,
  // major 2 (phone), minor 3 (smartphone).
  const std::uint32_t cod = CodFromSystem(0xFF22020C);
  EXPECT_EQ(cod, 0x22020Cu);
  // 0x22020C shifted right by 13 is 0x110; the low five bits of its middle byte give major 2, and
  // 0x0C shifted right by 2 gives minor 3.
  EXPECT_EQ(CodServices(cod), 0x110u);
  EXPECT_EQ(CodMajor(cod), 2u);
  EXPECT_EQ(CodMinor(cod), 3u);
  EXPECT_EQ(CodServices(0x800000), 0x400u);  // the highest service bit is kept
}

TEST(MsValues, GuidLayoutRoundTrips) {
  const auto g = GuidBytes(kObexFileTransferClass);
  // The first three GUID fields are stored low byte first, so 0x00001106 starts with 06 11; the
  // last eight bytes keep their written order.
  const std::array<std::uint8_t, 16> expected = {0x06, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                                                 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  EXPECT_EQ(g, expected);
  EXPECT_EQ(UuidFromGuidBytes(g), kObexFileTransferClass);
}

TEST(MsValues, InquiryUnitsStayInTheSystemsRange) {
  const struct {
    std::uint8_t timeout, units;
  } cases[] = {{0, 1}, {1, 1}, {5, 5}, {48, 48}, {49, 48}, {255, 48}};
  for (const auto& c : cases) EXPECT_EQ(InquiryUnits(c.timeout), c.units) << int(c.timeout);
}

}  // namespace
}  // namespace wcl::ms
