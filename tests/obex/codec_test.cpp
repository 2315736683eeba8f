/*
 * Checks the packet codec against literal bytes in both directions, and the mapping from response
 * codes to results and their texts. Encode turns a Packet, made of a code, fixed fields and
 * headers, into bytes; DecodePacket goes back and has to be told how many field bytes to expect.
 * Hex and ToHex translate between bytes and readable strings, so a failed comparison shows the
 * packet itself.
 */
#include <gtest/gtest.h>

#include "kit/obex/packet.h"
#include "kit/obex/result.h"
#include "peer.h"

namespace tw::obex {
namespace {

using test::Bytes;
using test::Hex;
using test::ToHex;

// WireSize has to agree with what Encode produces. For the CONNECT that is 3 for code and length,
// 4 for the fields, 19 for the Target and 6 for the Who, together 32 or 00 20. A surrogate pair
// counts as two units, so the Name in that case is 3 + 4 + 2 = 9 bytes with its NUL.
TEST(PacketEncode, ExactBytes) {
  // Held as a std::string so that size() + 1 bytes from c_str() take in the terminating NUL, which
  // belongs to the Type header.
  const std::string listing(kFolderListingType);
  struct Case {
    const char* what;
    Packet packet;
    const char* bytes;
  } cases[] = {
      {"CONNECT with Target and Who",
       {op::kConnect,
        {0x10, 0x00, 0x20, 0x00},
        {Header::Bytes(hi::kTarget, kFolderBrowsingUuid, 16), Header::Bytes(hi::kWho, "WCL")}},
       "80 00 20 10 00 20 00 46 00 13 F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09 4A 00 06 57 43 4C"},
      {"empty Name is a bare header",
       {op::kSetPath, {0x02, 0x00}, {Header::Value(hi::kConnectionId, 1), Header::Text(hi::kName, u"")}},
       "85 00 0D 02 00 CB 00 00 00 01 01 00 03"},
      {"Name is UTF-16BE with a NUL",
       {op::kSetPath, {0x02, 0x00}, {Header::Text(hi::kName, u"D\u00E9j\u00E0")}},
       "85 00 12 02 00 01 00 0D 00 44 00 E9 00 6A 00 E0 00 00"},
      {"surrogate pairs pass as they are",
       {op::kPut | kFinal, {}, {Header::Text(hi::kName, u"\U0001F4F1")}},
       "82 00 0C 01 00 09 D8 3D DC F1 00 00"},
      {"GET of the listing",
       {op::kGet | kFinal, {}, {Header::Value(hi::kConnectionId, 0x01020304), Header::Bytes(hi::kType, listing.c_str(), listing.size() + 1)}},
       "83 00 21 CB 01 02 03 04 42 00 19 78 2D 6F 62 65 78 2F 66 6F 6C 64 65 72 2D 6C 69 73 74 69 6E 67 00"},
      {"one-byte header, non-final PUT with Length and Body",
       {op::kPut, {}, {Header::Value(hi::kActionId, 1), Header::Value(hi::kLength, 0xFFFFFFFF), Header::Bytes(hi::kBody, "ab")}},
       "02 00 0F 94 01 C3 FF FF FF FF 48 00 05 61 62"},
      {"empty End-of-Body", {rsp::kSuccess, {}, {Header::Bytes(hi::kEndOfBody, "")}}, "A0 00 06 49 00 03"},
      {"ABORT", {op::kAbort, {}, {}}, "FF 00 03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(Encode(c.packet)), ToHex(Hex(c.bytes))) << c.what;
    EXPECT_EQ(c.packet.WireSize(), Hex(c.bytes).size()) << c.what;
  }
}

// The 4 is the number of bytes between the length and the first header; the packet does not say
// it, so a wrong count would make DecodePacket read fields as headers. Encoding the result again
// gives the same bytes, so the order of the headers is kept.
TEST(PacketDecode, RoundTripsAndKeepsFields) {
  const Bytes b = Hex("A0 00 1F 10 00 04 00 CB 00 00 00 07 4A 00 13 F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09");
  Packet p;
  ASSERT_EQ(DecodePacket(b.data(), b.size(), 4, &p), Decode::kOk);
  EXPECT_EQ(p.code, 0xA0);
  EXPECT_EQ(ToHex(p.fields), "10 00 04 00");
  ASSERT_NE(p.Find(hi::kConnectionId), nullptr);
  EXPECT_EQ(p.Find(hi::kConnectionId)->value, 7u);
  EXPECT_EQ(p.Find(hi::kWho)->bytes.size(), 16u);
  EXPECT_EQ(ToHex(Encode(p)), ToHex(b));
}

// Trailing NULs are dropped however many there are: three units 61, 0, 0 still give "a". A bare
// header gives an empty text but is still found, and that matters, since a SETPATH with an empty
// Name and one without a Name ask for different folders.
TEST(PacketDecode, TextsWithAndWithoutTerminator) {
  struct Case {
    const char* bytes;
    String name;
  } cases[] = {
      {"82 00 0A 01 00 07 00 61 00 00", u"a"},
      {"82 00 08 01 00 05 00 61", u"a"},             // NUL left out
      {"82 00 0C 01 00 09 00 61 00 00 00 00", u"a"},  // two NULs
      {"82 00 06 01 00 03", u""},
  };
  for (const auto& c : cases) {
    const Bytes b = Hex(c.bytes);
    Packet p;
    ASSERT_EQ(DecodePacket(b.data(), b.size(), 0, &p), Decode::kOk) << c.bytes;
    ASSERT_NE(p.Find(hi::kName), nullptr);
    EXPECT_EQ(p.Find(hi::kName)->text, c.name) << c.bytes;
  }
}

// kShort means that the packet's length or its fields do not fit the data; kBadHeader means that
// the frame is right but a header in it is not. In A0 00 07 01 00 04 00 the text has one byte left
// after its 3-byte header, which can't be a UTF-16 unit.
TEST(PacketDecode, RejectsWhatRunsPastTheEnd) {
  struct Case {
    const char* bytes;
    std::size_t fields;
    Decode want;
  } cases[] = {
      {"A0 00 02", 0, Decode::kShort},                // length below 3
      {"A0 00 05 10", 0, Decode::kShort},             // length disagrees with the data
      {"A0 00 05 10 00", 4, Decode::kShort},          // CONNECT answer without its fields
      {"A0 00 06 48 00 09", 0, Decode::kBadHeader},   // body longer than the packet
      {"A0 00 06 48 00 02", 0, Decode::kBadHeader},   // header length below 3
      {"A0 00 05 CB 00", 0, Decode::kBadHeader},      // four-byte header cut
      {"A0 00 04 94", 0, Decode::kBadHeader},         // one-byte header cut
      {"A0 00 07 01 00 04 00", 0, Decode::kBadHeader},// odd text length
      {"A0 00 05 01 00", 0, Decode::kBadHeader},      // text header cut in its length
  };
  for (const auto& c : cases) {
    const Bytes b = Hex(c.bytes);
    Packet p;
    EXPECT_EQ(DecodePacket(b.data(), b.size(), c.fields, &p), c.want) << c.bytes;
  }
}

// 0xC4 and 0x44 differ in the final bit alone and give the same result, so that bit does not
// count. 0xC8 shares kTimeout with a time-out while connecting, and 0xEF gives the general
// kDeviceRefused.
TEST(ResponseCodes, MapToResultsWithTexts) {
  struct Case {
    std::uint8_t response;
    int result;
  } cases[] = {
      {0xA0, 0},          {0xA1, 0},          {0xC4, kNotFound},          {0x44, kNotFound},
      {0xC0, kDeviceBadRequest}, {0xC1, kDeviceUnauthorized}, {0xC3, kDeviceForbidden},
      {0xC8, kTimeout},   {0xCC, kDevicePrecondition}, {0xCD, kDeviceTooLarge}, {0xD1, kDeviceNotImplemented},
      {0xD3, kDeviceUnavailable}, {0xE0, kDeviceFull}, {0xE1, kDeviceLocked}, {0xEF, kDeviceRefused},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultFromResponse(c.response), c.result) << int(c.response);

  EXPECT_EQ(String(ResultText(118)), u"Not found.");
  EXPECT_EQ(String(ResultText(47)), u"Connection was terminated by user.");
  EXPECT_EQ(String(ResultText(43)), u"Timeout.");
  EXPECT_EQ(String(ResultText(32)), u"Operation was cancelled by user.");
  EXPECT_EQ(String(ResultText(99999)), u"Unknown error.");
  EXPECT_EQ(ResultFromConnect(transport::Connect::kNotAvailable), kTransportNotAvailable);
  EXPECT_EQ(ResultFromConnect(transport::Connect::kRefused), kConnectFailed);
  EXPECT_EQ(ResultFromConnect(transport::Connect::kTimeout), kTimeout);
  // Our own codes never take a number the kit's own codes use, and each
  // has a text of its own.
  for (int code = kDeviceBadRequest; code <= kLengthMismatch; ++code) {
    // The codes checked lie in two runs, up to kDeviceRefused and from kProtocolError on. Numbers
    // in the gap between them are skipped, as they need not have a text.
    if (code > kDeviceRefused && code < kProtocolError) continue;
    EXPECT_NE(String(ResultText(code)), u"Unknown error.") << code;
  }
}

}  // namespace
}  // namespace tw::obex
