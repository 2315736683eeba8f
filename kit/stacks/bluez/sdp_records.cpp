#include "kit/stacks/bluez/sdp_records.h"

#include <string>

#include "kit/sdp_elements.h"

namespace wcl::bluez {

namespace {

constexpr std::uint8_t kSearchAttrRequest = 0x06;
constexpr std::uint8_t kSearchAttrResponse = 0x07;
constexpr std::uint16_t kAttrClassList = 0x0001;
constexpr std::uint16_t kAttrProtocolList = 0x0004;
constexpr std::uint16_t kAttrName = 0x0100;         // primary language base + 0
constexpr std::uint16_t kAttrDescription = 0x0101;  // primary language base + 1
constexpr std::uint32_t kL2capUuid = 0x0100;
constexpr std::uint32_t kRfcommUuid = 0x0003;
constexpr std::size_t kMaxContinuation = 16;

using sdp::Element;
using sdp::Reader;
using sdp::kAlt;
using sdp::kSeq;
using sdp::kText;
using sdp::UnsignedOf;
using sdp::UuidOf;

// A protocol descriptor list (or an alternative of several): the RFCOMM
// channel of the first stack that has one, else 0.
bool RfcommChannel(const Element& list, std::uint8_t* channel) {
  Reader r(list);
  Element item;
  while (!r.AtEnd()) {
    if (!r.Next(&item)) return false;
    if (list.type == kAlt) {
      if (item.type != kSeq) return false;
      if (!RfcommChannel(item, channel)) return false;
      if (*channel) return true;
      continue;
    }
    if (item.type != kSeq) return false;
    Reader proto(item);
    Element id, param;
    if (!proto.Next(&id)) return false;
    const auto uuid = UuidOf(id);
    if (uuid && *uuid == Uuid::FromShort(kRfcommUuid) && proto.Next(&param)) {
      const auto v = UnsignedOf(param);
      if (v && *v >= 1 && *v <= 30) {
        *channel = static_cast<std::uint8_t>(*v);
        return true;
      }
    }
  }
  return true;
}

bool DecodeRecord(const Element& rec, SdpRecord* out) {
  Reader r(rec);
  Element id, value;
  while (!r.AtEnd()) {
    if (!r.Next(&id) || !r.Next(&value)) return false;
    const auto attr = UnsignedOf(id);
    if (!attr || id.size != 2) return false;
    switch (*attr) {
      case kAttrClassList: {
        if (value.type != kSeq) return false;
        Reader classes(value);
        Element c;
        while (!classes.AtEnd()) {
          if (!classes.Next(&c)) return false;
          if (auto u = UuidOf(c)) out->classes.push_back(*u);
        }
        break;
      }
      case kAttrProtocolList:
        if (value.type != kSeq && value.type != kAlt) return false;
        if (!RfcommChannel(value, &out->channel)) return false;
        break;
      case kAttrName:
        if (value.type == kText) out->name = std::string(sdp::TextOf(value));
        break;
      case kAttrDescription:
        if (value.type == kText) out->description = std::string(sdp::TextOf(value));
        break;
      default: break;
    }
  }
  return true;
}

void Put16(std::vector<std::uint8_t>* v, std::uint16_t x) {
  v->push_back(static_cast<std::uint8_t>(x >> 8));
  v->push_back(static_cast<std::uint8_t>(x));
}

}  // namespace

std::vector<std::uint8_t> SdpSearchRequest(std::uint16_t transaction, const std::vector<std::uint8_t>& continuation) {
  std::vector<std::uint8_t> params = {
      0x35, 0x03, 0x19, static_cast<std::uint8_t>(kL2capUuid >> 8), static_cast<std::uint8_t>(kL2capUuid),
      0xFF, 0xFF,  // maximum attribute bytes per answer
      0x35, 0x0B,                       // the attributes:
      0x09, 0x00, kAttrClassList,       //   class list
      0x09, 0x00, kAttrProtocolList,    //   protocol list
      0x0A, 0x01, 0x00, 0x01, 0x01,     //   name and description
  };
  const std::size_t cont = std::min(continuation.size(), kMaxContinuation);
  params.push_back(static_cast<std::uint8_t>(cont));
  params.insert(params.end(), continuation.begin(), continuation.begin() + static_cast<std::ptrdiff_t>(cont));
  std::vector<std::uint8_t> pdu = {kSearchAttrRequest};
  Put16(&pdu, transaction);
  Put16(&pdu, static_cast<std::uint16_t>(params.size()));
  pdu.insert(pdu.end(), params.begin(), params.end());
  return pdu;
}

std::optional<SdpResponse> ParseSdpResponse(const std::uint8_t* pdu, std::size_t size, std::uint16_t transaction) {
  if (size < 5 || pdu[0] != kSearchAttrResponse) return std::nullopt;
  if (static_cast<std::uint16_t>((pdu[1] << 8) | pdu[2]) != transaction) return std::nullopt;
  const std::size_t params = static_cast<std::size_t>((pdu[3] << 8) | pdu[4]);
  if (params != size - 5 || params < 3) return std::nullopt;
  const std::uint8_t* p = pdu + 5;
  const std::size_t count = static_cast<std::size_t>((p[0] << 8) | p[1]);
  if (count > params - 3) return std::nullopt;
  const std::size_t cont = p[2 + count];
  if (cont > kMaxContinuation || 2 + count + 1 + cont != params) return std::nullopt;
  SdpResponse r;
  r.lists.assign(p + 2, p + 2 + count);
  r.continuation.assign(p + 3 + count, p + 3 + count + cont);
  return r;
}

std::optional<std::vector<SdpRecord>> DecodeSdpRecords(const std::uint8_t* data, std::size_t size) {
  Reader top(data, size);
  Element lists;
  if (!top.Next(&lists) || lists.type != kSeq || !top.AtEnd()) return std::nullopt;
  std::vector<SdpRecord> records;
  Reader r(lists);
  Element rec;
  while (!r.AtEnd()) {
    if (!r.Next(&rec) || rec.type != kSeq) return std::nullopt;
    SdpRecord out;
    if (!DecodeRecord(rec, &out)) return std::nullopt;
    records.push_back(std::move(out));
  }
  return records;
}

}  // namespace wcl::bluez
