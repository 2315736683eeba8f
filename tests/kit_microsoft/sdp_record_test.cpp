/*
 * Feeds hand-built service records to ParseSdpRecord and checks what it reads from good ones and
 * that it refuses broken ones. The records are put together from small builders, with raw bytes
 * where a case needs an odd element, so each case shows its own structure. Every parse gets a
 * fresh SdpRecord, so nothing read earlier can pass for a result. The MsValues tests at the end
 * cover conversions of addresses, device classes, GUIDs and inquiry times.
 */
#include "kit/stacks/microsoft/sdp_record.h"

#include <gtest/gtest.h>

#include "kit/stacks/microsoft/ms_values.h"
#include "tests/kit_microsoft/sdp_fixtures.h"

namespace wcl::ms {
namespace {

using namespace sdp;

bool Parse(const Bytes& b, SdpRecord* r) { return ParseSdpRecord(b.data(), b.size(), r); }

TEST(SdpRecord, ReadsClassNameDescriptionAndChannel) {
  SdpRecord r;
  ASSERT_TRUE(Parse(FileTransferRecord(12), &r));
  ASSERT_EQ(r.classes.size(), 1u);
  EXPECT_EQ(r.classes[0], kObexFileTransferClass);
  EXPECT_EQ(r.name, u"OBEX File Transfer");
  EXPECT_EQ(r.description, u"Phone memory");
  EXPECT_EQ(r.rfcomm_channel, 12);
}

TEST(SdpRecord, FollowsThePrimaryLanguageBase) {
  // Attribute 0x0006 moves the text attributes: its third value, 0x0200, is the base, with the
  // name at base + 0 and the description at base + 1. The text at 0x0100 must then be ignored.
  // Without a protocol list the channel is 0.
  const Bytes record = Seq({
      U16(0x0006), Seq({U16(0x656E), U16(0x006A), U16(0x0200)}),
      U16(0x0100), Text("not the name"),
      U16(0x0200), Text("Vendor OBEX"),
      U16(0x0201), Text("Vendor files"),
  });
  SdpRecord r;
  ASSERT_TRUE(Parse(record, &r));
  EXPECT_EQ(r.name, u"Vendor OBEX");
  EXPECT_EQ(r.description, u"Vendor files");
  EXPECT_EQ(r.rfcomm_channel, 0);
}

TEST(SdpRecord, ReadsLongUuidsAndAlternativeProtocolStacks) {
  const std::uint8_t vendor[16] = {0x00, 0x00, 0x50, 0x05, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01};
  // The first alternative stops at L2CAP (0x0100) and only the second has RFCOMM (0x0003), so the
  // search must go on past a stack without a channel. The short 0x1106 must compare equal to the
  // full-length constant.
  const Bytes record = Seq({
      U16(0x0001), Seq({Uuid128(vendor), Uuid16(0x1106)}),
      U16(0x0004), Alt({Seq({Seq({Uuid16(0x0100)})}), Seq({Seq({Uuid16(0x0100)}), Seq({Uuid16(0x0003), U8(7)})})}),
  });
  SdpRecord r;
  ASSERT_TRUE(Parse(record, &r));
  ASSERT_EQ(r.classes.size(), 2u);
  EXPECT_EQ(r.classes[0], kVendorObexClass);
  EXPECT_EQ(r.classes[1], kObexFileTransferClass);
  EXPECT_EQ(r.rfcomm_channel, 7);
}

TEST(SdpRecord, RefusesEveryTruncation) {
  const Bytes good = FileTransferRecord();
  for (std::size_t n = 0; n < good.size(); ++n) {
    // A copy of just n bytes, not a shorter length over the whole record, so that a read past the
    // end would leave the buffer.
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    SdpRecord r;
    EXPECT_FALSE(ParseSdpRecord(cut.data(), cut.size(), &r)) << "cut at " << n;
  }
}

// Wraps a number in depth sequences. 0x36 is a sequence with a two-byte length, high byte first,
// so each level adds three bytes: 40 levels add 120.
Bytes Nested(int depth) {
  Bytes inner = U8(1);
  for (int i = 0; i < depth; ++i) {
    Bytes outer{0x36, std::uint8_t(inner.size() >> 8), std::uint8_t(inner.size())};
    Append(&outer, inner);
    inner = outer;
  }
  return inner;
}

TEST(SdpRecord, RefusesMalformedRecords) {
  // The top five bits of an element's first byte are its type, the low three its size form: 0x20
  // is a text with a fixed size, 0x48 has type 9, which is not defined, and 0x1B is a UUID of
  // eight bytes. The 0x0300 cases show that attributes the parser has no use for must be well
  // formed too.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"not a sequence", Text("hello")},
      {"length past the end", {0x35, 0x10, 0x09, 0x00, 0x01}},
      {"four-byte length past the end", {0x37, 0xFF, 0xFF, 0xFF, 0xF0, 0x09}},
      {"bytes after the record", Cat({Seq({U16(0x0100), Text("x")}), Bytes{0x00}})},
      {"attribute id not 16 bits", Seq({U8(1), Text("x")})},
      {"attribute without value", Seq({U16(0x0100)})},
      {"text with a fixed size", Seq({U16(0x0100), Bytes{0x20, 'x'}})},
      {"nil with a size", Seq({U16(0x0200), Bytes{0x01, 0x00}})},
      {"unknown type", Seq({U16(0x0200), Bytes{0x48, 0x00}})},
      {"uuid of 8 bytes", Seq({U16(0x0001), Seq({Bytes{0x1B, 1, 2, 3, 4, 5, 6, 7, 8}})})},
      {"class list holding a number", Seq({U16(0x0001), Seq({U16(0x1106)})})},
      {"name not a text", Seq({U16(0x0100), U16(5)})},
      {"channel 0", Seq({U16(0x0004), Seq({Seq({Uuid16(0x0003), U8(0)})})})},
      {"channel 31", Seq({U16(0x0004), Seq({Seq({Uuid16(0x0003), U8(31)})})})},
      {"channel missing", Seq({U16(0x0004), Seq({Seq({Uuid16(0x0003)})})})},
      {"protocol layer not a sequence", Seq({U16(0x0004), Seq({Uuid16(0x0003)})})},
      {"language base cut short", Seq({U16(0x0006), Seq({U16(0x656E), U16(0x006A)})})},
      {"garbage nested too deep", Seq({U16(0x0300), Nested(40)})},
      {"inner length past its container", Seq({U16(0x0300), Bytes{0x35, 0x05, 0x08}})},
  };
  for (const auto& c : cases) {
    SdpRecord r;
    EXPECT_FALSE(Parse(c.bytes, &r)) << c.what;
  }
}

TEST(SdpRecord, AcceptsUnknownAttributesOfAnyShape) {
  // Eight levels pass where 40 fail, so the depth limit lies between them.
  const Bytes record = Seq({U16(0x0300), Nested(8), U16(0x0301), Bytes{0x28, 0x01}, U16(0x0302), Bytes{0x00}});
  SdpRecord r;
  EXPECT_TRUE(Parse(record, &r));
}

TEST(MsValues, AddressesKeepTheirSignificanceAndLoseTheHighBits) {
  // Only the low 48 bits are the address; the upper 16, here 0xFFFF, are dropped.
  EXPECT_EQ(AddressFromSystem(0xFFFF001122334455ull), 0x001122334455ull);
  EXPECT_EQ(FormatAddress(AddressFromSystem(0x0000A1B2C3D4E5F6ull)), u"(A1:B2:C3:D4:E5:F6)");
  EXPECT_EQ(AddressToSystem(0x001122334455ull), 0x001122334455ull);
}

TEST(MsValues, ClassOfDeviceParts) {
  // A smartphone offering object transfer and telephony: services 0x110,
  // major 2 (phone), minor 3 (smartphone).
  const std::uint32_t cod = CodFromSystem(0xFF22020C);
  EXPECT_EQ(cod, 0x22020Cu);
  EXPECT_EQ(CodServices(cod), 0x110u);
  EXPECT_EQ(CodMajor(cod), 2u);
  EXPECT_EQ(CodMinor(cod), 3u);
  // Bit 23 moved down by 13 is bit 10, which is 0x400.
  EXPECT_EQ(CodServices(0x800000), 0x400u);  // the highest service bit is kept
}

TEST(MsValues, GuidLayoutRoundTrips) {
  const auto g = GuidBytes(kObexFileTransferClass);
  const std::array<std::uint8_t, 16> expected = {0x06, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                                                 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  EXPECT_EQ(g, expected);
  EXPECT_EQ(UuidFromGuidBytes(g), kObexFileTransferClass);
}

TEST(MsValues, InquiryUnitsStayInTheSystemsRange) {
  // 48 and 49 sit on either side of the upper limit; 0 and 1 both give 1, so no timeout asks for
  // an inquiry of zero length.
  const struct {
    std::uint8_t timeout, units;
  } cases[] = {{0, 1}, {1, 1}, {5, 5}, {48, 48}, {49, 48}, {255, 48}};
  for (const auto& c : cases) EXPECT_EQ(InquiryUnits(c.timeout), c.units) << int(c.timeout);
}

}  // namespace
}  // namespace wcl::ms
