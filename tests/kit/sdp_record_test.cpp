// The kit's one decoder of service records, as both Bluetooth stacks use
// it: one record alone (the Microsoft stack's form) and a list of records
// (the BlueZ answer's form), where a malformed record is left out and the
// others kept.
#include "kit/sdp_record.h"

#include <gtest/gtest.h>

#include "tests/kit/sdp_fixtures.h"

namespace wcl::sdp {
namespace {

using namespace ::sdp;

bool Parse(const Bytes& b, Record* r) { return DecodeRecord(b.data(), b.size(), r); }

TEST(SdpRecordDecoder, ReadsClassNameDescriptionAndChannel) {
  Record r;
  ASSERT_TRUE(Parse(FileTransferRecord(12), &r));
  ASSERT_EQ(r.classes.size(), 1u);
  EXPECT_EQ(r.classes[0], kObexFileTransferClass);
  // The fixture's text is 19 bytes long because it counts the closing zero. The expected name has
  // 18 characters, so the decoder has to drop that zero.
  EXPECT_EQ(r.name, "OBEX File Transfer");
  EXPECT_EQ(r.description, "Phone memory");
  EXPECT_EQ(r.channel, 12);
}

// Attribute 0x0006 moves the base of the texts to 0x0200, so the name is expected there and the
// description one above it, at 0x0201. The text at 0x0100 is a decoy that a decoder with a fixed
// base would return. The record has no protocol list, so the channel stays 0.
TEST(SdpRecordDecoder, FollowsThePrimaryLanguageBase) {
  const Bytes record = Seq({
      U16(0x0006), Seq({U16(0x656E), U16(0x006A), U16(0x0200)}),
      U16(0x0100), Text("not the name"),
      U16(0x0200), Text("Vendor OBEX"),
      U16(0x0201), Text("Vendor files"),
  });
  Record r;
  ASSERT_TRUE(Parse(record, &r));
  EXPECT_EQ(r.name, "Vendor OBEX");
  EXPECT_EQ(r.description, "Vendor files");
  EXPECT_EQ(r.channel, 0);
}

TEST(SdpRecordDecoder, ReadsLongUuidsAndAlternativeProtocolStacks) {
  const std::uint8_t vendor[16] = {0x00, 0x00, 0x50, 0x05, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01};
  // The class list mixes a 16-byte and a two-byte UUID, and both must come out in the order
  // written. The first of the two protocol stacks has no layer with a channel, so the decoder must
  // go on to the second to find 7.
  const Bytes record = Seq({
      U16(0x0001), Seq({Uuid128(vendor), Uuid16(0x1106)}),
      U16(0x0004), Alt({Seq({Seq({Uuid16(0x0100)})}), Seq({Seq({Uuid16(0x0100)}), Seq({Uuid16(0x0003), U8(7)})})}),
  });
  Record r;
  ASSERT_TRUE(Parse(record, &r));
  ASSERT_EQ(r.classes.size(), 2u);
  EXPECT_EQ(r.classes[0], kVendorObexClass);
  EXPECT_EQ(r.classes[1], kObexFileTransferClass);
  EXPECT_EQ(r.channel, 7);
}

// GoepL2capPsm (attribute 0x0200): taken only as the 16-bit odd number a
// PSM is; anything else there leaves the record good for its RFCOMM channel.
TEST(SdpRecordDecoder, ReadsTheL2capPsmOfObexOverL2cap) {
  // Each row changes only the value at 0x0200, and the channel must come out as 9 in all of them.
  // 0x1004 fails on its lowest bit. 0x1101 is odd, but its high byte 0x11 is odd too, which sets
  // bit 8.
  const struct {
    const char* what;
    Bytes value;
    std::uint16_t psm;
  } cases[] = {
      {"PSM 0x1005", U16(0x1005), 0x1005},
      {"even: no PSM", U16(0x1004), 0},
      {"bit 8 set: no PSM", U16(0x1101), 0},
      {"not 16 bits", U8(5), 0},
      {"not a number", Text("x"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes record = Seq({U16(0x0004), Seq({Seq({Uuid16(0x0100)}), Seq({Uuid16(0x0003), U8(9)})}),
                              U16(0x0200), c.value});
    Record r;
    ASSERT_TRUE(Parse(record, &r));
    EXPECT_EQ(r.l2cap_psm, c.psm);
    EXPECT_EQ(r.channel, 9);
  }
}

TEST(SdpRecordDecoder, RefusesEveryTruncation) {
  // The outer sequence states the length of everything after its header, so each proper prefix
  // holds less than it promises, even where the cut falls between two attributes. The loop starts
  // at 0, the empty input, and stops before the full record, which is valid.
  const Bytes good = FileTransferRecord();
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    Record r;
    EXPECT_FALSE(DecodeRecord(cut.data(), cut.size(), &r)) << "cut at " << n;
  }
}

// Wraps a one-byte number in `depth` sequences, from the inside out; depth 0 gives the bare
// number. Each layer adds three bytes, a type byte and a 16-bit length, so Nested(40) is 2 + 40 *
// 3 = 122 bytes. That still fits the one-byte length of the Seq around it, which leaves the depth
// as the only thing to refuse.
Bytes Nested(int depth) {
  Bytes inner = U8(1);
  for (int i = 0; i < depth; ++i) {
    Bytes outer{0x36, std::uint8_t(inner.size() >> 8), std::uint8_t(inner.size())};
    Append(&outer, inner);
    inner = outer;
  }
  return inner;
}

TEST(SdpRecordDecoder, RefusesMalformedRecords) {
  // Most rows are close to a valid record, so that one rule decides. The class list holds 0x1106,
  // the value accepted elsewhere, but as a number instead of a UUID. Channels 0 and 31 lie just
  // outside the accepted range, whose upper end, 30, is kept in the list test below. In the last
  // row the inner sequence claims five bytes where its container has one left.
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
    Record r;
    EXPECT_FALSE(Parse(c.bytes, &r)) << c.what;
  }
}

// Attributes the decoder has no use for must still be well formed, but their type is free. Eight
// nested sequences pass here where forty are refused above, so a change to the depth limit has to
// stay between the two.
TEST(SdpRecordDecoder, AcceptsUnknownAttributesOfAnyShape) {
  const Bytes record = Seq({U16(0x0300), Nested(8), U16(0x0301), Bytes{0x28, 0x01}, U16(0x0302), Bytes{0x00}});
  Record r;
  EXPECT_TRUE(Parse(record, &r));
}

Bytes List(std::initializer_list<Bytes> records) {
  // A 16-bit length: a few records pass 255 bytes.
  Bytes body = Cat(records);
  Bytes out{0x36, std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
  Append(&out, body);
  return out;
}

// Only the channel varies, so a refusal of such a record can come from nothing else.
Bytes WithChannel(std::uint8_t channel) {
  return Seq({U16(0x0001), Seq({Uuid16(0x1106)}), U16(0x0004),
              Seq({Seq({Uuid16(0x0100)}), Seq({Uuid16(0x0003), U8(channel)})})});
}

TEST(SdpRecordDecoder, AListKeepsItsGoodRecordsAndDropsTheMalformedOnes) {
  // Five records as a phone might answer: the stacks used to disagree on
  // four of them (channel 31 kept as 0 or refused; one bad record failing
  // the whole answer or not).
  const struct {
    const char* what;
    Bytes record;
    bool kept;
    // Compared for kept rows only; the 0 in a dropped row is not checked.
    std::uint8_t channel;
  } cases[] = {
      {"file transfer on channel 10", FileTransferRecord(10), true, 10},
      {"channel 31", WithChannel(31), false, 0},
      {"channel 30", WithChannel(30), true, 30},
      {"class list holding a number", Seq({U16(0x0001), Seq({U16(0x1106)})}), false, 0},
      {"name not a text", Seq({U16(0x0001), Seq({Uuid16(0x1105)}), U16(0x0100), U16(5)}), false, 0},
      {"no protocol list", Seq({U16(0x0001), Seq({Uuid16(0x1105)})}), true, 0},
      {"not a sequence", Text("record"), false, 0},
  };
  // The raw records are joined in table order while the expected results are gathered beside them:
  // channels 10, 30 and 0 kept, four records dropped. The dropped records still state their own
  // length correctly, which lets the decoder step over them to the next one.
  Bytes all;
  std::vector<std::uint8_t> kept_channels;
  std::size_t dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Append(&all, c.record);
    // Alone and in a list of its own the record gets the same answer.
    Record r;
    EXPECT_EQ(DecodeRecord(c.record.data(), c.record.size(), &r), c.kept);
    const Bytes one = List({c.record});
    const auto list = DecodeRecordList(one.data(), one.size());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->records.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(list->dropped, c.kept ? 0u : 1u);
    if (c.kept) {
      EXPECT_EQ(list->records[0].channel, c.channel);
      kept_channels.push_back(c.channel);
    } else {
      ++dropped;
    }
  }
  Bytes whole{0x36, std::uint8_t(all.size() >> 8), std::uint8_t(all.size())};
  Append(&whole, all);
  const auto list = DecodeRecordList(whole.data(), whole.size());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->dropped, dropped);
  std::vector<std::uint8_t> channels;
  for (const auto& r : list->records) channels.push_back(r.channel);
  // Comparing the whole vector checks the order too: a dropped record must leave no gap or
  // placeholder among the kept ones.
  EXPECT_EQ(channels, kept_channels);
  EXPECT_EQ(list->records[0].name, std::string("OBEX File Transfer"));
}

TEST(SdpRecordDecoder, AListThatDoesNotHoldTogetherIsRefusedWhole) {
  // Each record is 81 bytes, so the list is 3 + 162 = 165 bytes long. A cut at 84 leaves the first
  // record complete, yet the answer must be refused, not shortened to one record.
  const Bytes good = List({FileTransferRecord(10), FileTransferRecord(11)});
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(DecodeRecordList(cut.data(), cut.size())) << "cut at " << n;
  }
  // A record with bad content is only dropped, but a bad length leaves no way to tell where the
  // next record starts, so the whole list fails. In the last row the list has three bytes and the
  // record inside claims five after its own two-byte header.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"not a sequence", Text("x")},
      {"bytes after the list", Cat({List({FileTransferRecord()}), Bytes{0x00}})},
      {"a record's length past the list", Bytes{0x35, 0x03, 0x35, 0x05, 0x09}},
  };
  for (const auto& c : cases) EXPECT_FALSE(DecodeRecordList(c.bytes.data(), c.bytes.size())) << c.what;
  // An empty sequence, a header with length 0, is a valid answer without records. That differs
  // from zero bytes of input, which the loop above expects to be refused at n = 0.
  const Bytes empty = Seq({});
  const auto none = DecodeRecordList(empty.data(), empty.size());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->records.empty());
}

}  // namespace
}  // namespace wcl::sdp
