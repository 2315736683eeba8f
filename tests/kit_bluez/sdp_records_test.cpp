#include "kit/stacks/bluez/sdp_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace wcl::bluez {
namespace {

std::vector<std::uint8_t> Hex(const std::string& spaced) {
  std::string h;
  for (char ch : spaced)
    if (ch != ' ') h += ch;
  std::vector<std::uint8_t> v;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

// The attribute lists a Nokia phone of the Series 40 kind answers: OBEX File
// Transfer on channel 11 (with handle, browse group and profile list that we
// skip), and the vendor's PC Suite class (128-bit UUID, a name that counts
// its terminating zero, a description) on channel 15.
const std::string kPhoneLists =
    "35ac35520900000a00010005090001350319110609000435"
    "1135031901003505190003080b3503190008090005350319"
    "10020900093508350619110609010009010025124f424558"
    "2046696c65205472616e73666572355609000135111c0000"
    "50050000100080000002ee000001090004350c3503190100"
    "3505190003080f090100251d4e6f6b6961204f4245582050"
    "432053756974652053657276696365730009010125085043"
    "205375697465";

TEST(SdpRecords, DecodesAPhonesRecords) {
  const auto bytes = Hex(kPhoneLists);
  const auto records = DecodeSdpRecords(bytes.data(), bytes.size());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  const SdpRecord& ftp = (*records)[0];
  EXPECT_EQ(ftp.classes, std::vector<Uuid>{kObexFileTransferClass});
  EXPECT_EQ(ftp.name, "OBEX File Transfer");
  EXPECT_EQ(ftp.description, "");
  EXPECT_EQ(ftp.channel, 11);
  const SdpRecord& vendor = (*records)[1];
  EXPECT_EQ(vendor.classes, std::vector<Uuid>{kVendorObexClass});
  EXPECT_EQ(vendor.name, "Nokia OBEX PC Suite Services");
  EXPECT_EQ(vendor.description, "PC Suite");
  EXPECT_EQ(vendor.channel, 15);
}

TEST(SdpRecords, EveryCutOfTheAnswerIsRefusedNotOverread) {
  const auto bytes = Hex(kPhoneLists);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // A copy of exactly n bytes, so the sanitizer sees any read past it.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(DecodeSdpRecords(cut.data(), cut.size())) << n;
  }
}

TEST(SdpRecords, MalformedAndUnusualRecords) {
  // A malformed record is left out; only a list that does not hold
  // together fails the answer.
  struct Case {
    const char* what;
    std::string hex;
    bool ok;
    std::size_t records;
    std::uint8_t channel;
  };
  const Case cases[] = {
      {"empty list", "3500", true, 0, 0},
      {"length beyond the data", "3505350309", false, 0, 0},
      {"attribute id not a 16-bit integer", "3509 3507 0a00000001 0805", true, 0, 0},
      {"attribute without value", "3505 3503 090001", true, 0, 0},
      {"channel beyond 30", "3513 3511 090004 350c 3503190100 3505190003 0820", true, 0, 0},
      {"RFCOMM without channel", "3511 350f 090004 350a 3503190100 3503190003", true, 0, 0},
      {"16-bit length form", "360007 3505 0901002500", true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = Hex(c.hex);
    const auto r = DecodeSdpRecords(bytes.data(), bytes.size());
    EXPECT_EQ(r.has_value(), c.ok);
    if (r) {
      EXPECT_EQ(r->size(), c.records);
    }
    if (r && !r->empty()) {
      EXPECT_EQ((*r)[0].channel, c.channel);
    }
  }
}

TEST(SdpRecords, OneBadRecordCostsOnlyItself) {
  // The phone's two records with a third between them whose class list
  // holds a number: the two good ones still come through.
  std::string lists = kPhoneLists.substr(4);  // without the outer sequence's header
  const std::string bad = "3508 090001 3503 091106";
  const std::size_t cut = 2 * (2 + 0x52);     // after the first record
  lists.insert(cut, bad);
  std::string body;
  for (char ch : lists)
    if (ch != ' ') body += ch;
  char header[24];
  std::snprintf(header, sizeof header, "36%04zx", body.size() / 2);
  const auto bytes = Hex(header + body);
  const auto records = DecodeSdpRecords(bytes.data(), bytes.size());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].channel, 11);
  EXPECT_EQ((*records)[1].channel, 15);
}

TEST(SdpRecords, AlternativeProtocolListsGiveTheirRfcommChannel) {
  // Attribute 4 as alternatives: L2CAP alone, or L2CAP with RFCOMM channel 7.
  const auto bytes = Hex("351c351a0900043d15" "35053503190100" "350c35031901003505190003" "0807");
  const auto r = DecodeSdpRecords(bytes.data(), bytes.size());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].channel, 7);
}

TEST(SdpRecords, ResponsePdusAndContinuation) {
  // Part one of two: 4 bytes of lists and a 2-byte continuation state.
  const auto first = Hex("070001000935000402c0dedead" "02abcd");
  auto part = ParseSdpResponse(first.data(), first.size(), 1);
  EXPECT_FALSE(part);  // its parameter length counts one byte too many
  const auto good = Hex("07000100090004c0dedead02abcd");
  part = ParseSdpResponse(good.data(), good.size(), 1);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->lists, Hex("c0dedead"));
  EXPECT_EQ(part->continuation, Hex("abcd"));
  EXPECT_FALSE(ParseSdpResponse(good.data(), good.size(), 2));  // another transaction's
  const auto error = Hex("010001000200 03");
  EXPECT_FALSE(ParseSdpResponse(error.data(), error.size(), 1));
  const auto long_state = Hex("0700010015000011" "00112233445566778899aabbccddeeff00");
  EXPECT_FALSE(ParseSdpResponse(long_state.data(), long_state.size(), 1));  // 17-byte state
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(ParseSdpResponse(cut.data(), cut.size(), 1)) << n;
  }

  // The request carries the continuation state back.
  const auto req = SdpSearchRequest(7, Hex("abcd"));
  ASSERT_GE(req.size(), 8u);
  EXPECT_EQ(req[0], 0x06);
  EXPECT_EQ(req[2], 7);
  EXPECT_EQ(static_cast<std::size_t>((req[3] << 8) | req[4]), req.size() - 5);
  EXPECT_EQ(std::vector<std::uint8_t>(req.end() - 3, req.end()), Hex("02abcd"));
}

}  // namespace
}  // namespace wcl::bluez
